#!/usr/bin/env bash
# Starts our score service on the loopback address for the game, unless it already answers there.
# Sourced by play.sh; can also be run alone: bash scripts/score_service.sh [DATA_DIR]
#   zest_scores_start DATA_DIR   starts it (database DATA_DIR/scores.db) and waits until it answers
#   zest_scores_stop             stops the service this script started (never one it found running)
# ZEST_SCORES_PORT picks another port (the game then needs --score-url http://127.0.0.1:PORT/);
# ZEST_SCORES_DEMO=N adds N made-up players to a fresh database (default 60, 0 for none).

ZEST_SCORES_PORT="${ZEST_SCORES_PORT:-47615}"
ZEST_SCORES_MARKER="zestorama-scores ok"
zest_scores_pid=""

# Prints what answers on the port: "ours", "other" (another program listens) or "none".
zest_scores_probe() {
    local port="$1" reply
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
        echo none
        return
    fi
    reply="$(timeout 2 bash -c '
        exec 3<>"/dev/tcp/127.0.0.1/$0" || exit 1
        printf "GET /zestorama-scores/health HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n" >&3
        cat <&3' "$port" 2>/dev/null)"
    if [[ "$reply" == *"$ZEST_SCORES_MARKER"* ]]; then echo ours; else echo other; fi
}

zest_scores_start() {
    local data_dir="$1" bin="${ZEST_SCORES_BIN:-./build/zestorama-scores}"
    case "$(zest_scores_probe "$ZEST_SCORES_PORT")" in
        ours)
            echo "Score service already running on 127.0.0.1:$ZEST_SCORES_PORT; using it."
            return 0 ;;
        other)
            echo "Port $ZEST_SCORES_PORT on 127.0.0.1 is taken by another program, so the score service" \
                 "cannot start there; the game plays on without its online leaderboard." \
                 "Free the port, or set ZEST_SCORES_PORT and pass --score-url http://127.0.0.1:PORT/." >&2
            return 1 ;;
    esac
    mkdir -p "$data_dir"
    "$bin" --listen "127.0.0.1:$ZEST_SCORES_PORT" --db "$data_dir/scores.db" \
        --demo-entries "${ZEST_SCORES_DEMO:-60}" >/dev/null 2>>"$data_dir/scores.log" &
    zest_scores_pid=$!
    local i
    for i in $(seq 1 50); do
        if [ "$(zest_scores_probe "$ZEST_SCORES_PORT")" = ours ]; then
            echo "Score service on 127.0.0.1:$ZEST_SCORES_PORT (database $data_dir/scores.db)."
            return 0
        fi
        if ! kill -0 "$zest_scores_pid" 2>/dev/null; then break; fi
        sleep 0.1
    done
    echo "The score service did not start (see $data_dir/scores.log); the game plays on without it." >&2
    zest_scores_stop
    return 1
}

zest_scores_stop() {
    if [ -n "$zest_scores_pid" ]; then
        kill "$zest_scores_pid" 2>/dev/null && wait "$zest_scores_pid" 2>/dev/null
        zest_scores_pid=""
    fi
    return 0
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
    set -u
    cd "$(dirname "$0")/.."
    trap zest_scores_stop EXIT
    zest_scores_start "${1:-${XDG_DATA_HOME:-$HOME/.local/share}/zestorama}" || exit 1
    if [ -n "$zest_scores_pid" ]; then
        echo "Press Ctrl+C to stop it."
        wait "$zest_scores_pid"
    fi
fi
