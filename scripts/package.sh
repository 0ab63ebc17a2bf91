#!/usr/bin/env bash
# Builds the two Debian packages, zestorama (the game) and zestorama-scores (the score service
# under systemd), into dist/: a Release build of its own, build-pkg/, with the prefix /usr
# that Debian packages install to. `sudo apt install ./dist/*.deb` installs them.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
zest_install_deps
jobs="${ZEST_JOBS:-$(zest_jobs)}"

# Debian's hardening flags (stack protector, fortified functions, read-only relocations bound at
# start, position-independent program), as Debian's own packages are built.
export DEB_BUILD_MAINT_OPTIONS="hardening=+all"
CXXFLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
LDFLAGS="$(dpkg-buildflags --get LDFLAGS)"
export CXXFLAGS LDFLAGS
# The flags are read when the folder is first configured.
rm -f build-pkg/CMakeCache.txt
cmake -S . -B build-pkg -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr -DZEST_TESTS=OFF -DZEST_BENCH=OFF \
    >/dev/null
cmake --build build-pkg -j"$jobs"
rm -f dist/*.deb
(cd build-pkg && cpack -G DEB -B "$PWD/../dist" >/dev/null)
rm -rf dist/_CPack_Packages
for deb in dist/*.deb; do
    echo "$deb"
done
