#!/usr/bin/env bash
# Installs what is missing, builds in Release and starts the game: a window when a display is
# there, otherwise a short headless demo that writes screenshots. Our score service runs beside
# it on the loopback address (unless it already runs there or --score-url points elsewhere) and
# stops with the game.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
source scripts/score_service.sh
zest_install_deps

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DZEST_TESTS=OFF -DZEST_BENCH=OFF >/dev/null
cmake --build build -j"$(zest_jobs)" --target zestorama zestorama-scores

# The data folder the game will use, and whether the player chose another score service.
data_dir="${XDG_DATA_HOME:-$HOME/.local/share}/zestorama"
own_scores=1
args=("$@")
for ((i = 0; i < ${#args[@]}; i++)); do
    case "${args[i]}" in
        --data-dir) data_dir="${args[i + 1]:-$data_dir}" ;;
        --score-url) own_scores=0 ;;
    esac
done

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    if [ "$own_scores" = 1 ]; then
        trap zest_scores_stop EXIT
        zest_scores_start "$data_dir" || true
    fi
    status=0
    ./build/zestorama "$@" || status=$?
    exit "$status"
fi

shots="$PWD/demo-shots"
mkdir -p "$shots"
echo "No display found: running a short headless demo."
if [ "$own_scores" = 1 ]; then
    # Without --data-dir the demo keeps its files beside its screenshots.
    [[ " $* " == *" --data-dir "* ]] || data_dir="$shots/data"
    trap zest_scores_stop EXIT
    zest_scores_start "$data_dir" || true
fi
./build/zestorama --headless --autoplay --seconds 10 --seed 7 --data-dir "$shots/data" \
  --script scripts/demo.script --screenshot "$shots/last-frame.png" --dump-state "$shots/state.json" "$@"
echo "Screenshots written to $shots:"
ls -1 "$shots"/*.png
