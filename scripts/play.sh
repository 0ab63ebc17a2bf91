#!/usr/bin/env bash
# Installs what is missing, builds in Release and starts the game: a window when a display is
# there, otherwise a short headless demo that writes screenshots.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
zest_install_deps

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DZEST_TESTS=OFF -DZEST_BENCH=OFF >/dev/null
cmake --build build -j"$(zest_jobs)" --target zestorama

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec ./build/zestorama "$@"
fi

shots="$PWD/demo-shots"
mkdir -p "$shots"
echo "No display found: running a short headless demo."
./build/zestorama --headless --autoplay --seconds 12.5 --seed 7 --data-dir "$shots/data" \
  --script scripts/demo.script --screenshot "$shots/last-frame.png" --dump-state "$shots/state.json" "$@"
echo "Screenshots written to $shots:"
ls -1 "$shots"/*.png
