#!/usr/bin/env bash
# Installs the Debian packages the game builds and runs with, when any is missing.
set -euo pipefail

ZEST_PACKAGES=(
  build-essential cmake pkg-config
  libsdl2-dev libsdl2-image-dev libsdl2-ttf-dev fonts-dejavu-core libx11-dev
  libbox2d-dev libcurl4-openssl-dev libssl-dev nlohmann-json3-dev
  libcpp-httplib-dev libsqlite3-dev libpq-dev postgresql
  libgtest-dev libgmock-dev libbenchmark-dev xvfb
  clang libclang-rt-14-dev
  help2man desktop-file-utils appstream
)

zest_install_deps() {
  local missing=()
  for p in "${ZEST_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if [ ${#missing[@]} -eq 0 ]; then
    return 0
  fi
  echo "Installing: ${missing[*]}"
  local sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
}

zest_jobs() { nproc 2>/dev/null || echo 2; }
