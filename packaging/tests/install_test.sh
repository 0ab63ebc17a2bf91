#!/usr/bin/env bash
# Installs each package's part of the build into a fresh prefix of its own (as the two .debs
# split it) and runs what landed there: the game headless for a few frames, reading its art
# from the prefix, and the score service for one request.
#
#   install_test.sh CMAKE BUILD_DIR SOURCE_ASSETS APP_ID DESKTOP_ID
set -euo pipefail
cmake_bin="$1" build="$2" source_assets="$3" app_id="$4" desktop_id="$5"

work="$(mktemp -d)"
service_pid=""
cleanup() {
    if [ -n "$service_pid" ]; then kill "$service_pid" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT
# The game reports the folder it reads from as the system resolves it.
work="$(realpath "$work")"
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
need_file() { [ -f "$1" ] || fail "missing $1"; }

game="$work/game" scores="$work/scores"
"$cmake_bin" --install "$build" --prefix "$game" --component game >"$work/install-game.log"
"$cmake_bin" --install "$build" --prefix "$scores" --component scores >"$work/install-scores.log"

# --- what the game package holds -----------------------------------------------------------------
need_file "$game/bin/zestorama"
[ -x "$game/bin/zestorama" ] || fail "the game is not executable"
[ ! -e "$game/bin/zestorama-scores" ] || fail "the service landed in the game's package"
installed_sprites=$(find "$game/share/zestorama/sprites" -name '*.svg' 2>/dev/null | wc -l)
source_sprites=$(find "$source_assets/sprites" -name '*.svg' | wc -l)
[ "$installed_sprites" -eq "$source_sprites" ] ||
    fail "$installed_sprites of $source_sprites sprites installed"
# The sounds made at build time, every one of them.
installed_clips=$(find "$game/share/zestorama/clips" -name '*.clip' 2>/dev/null | wc -l)
built_clips=$(find "$build/clips" -name '*.clip' | wc -l)
[ "$built_clips" -gt 0 ] || fail "the build made no sounds"
[ "$installed_clips" -eq "$built_clips" ] || fail "$installed_clips of $built_clips sounds installed"
desktop="$game/share/applications/$desktop_id.desktop"
metainfo="$game/share/metainfo/$app_id.metainfo.xml"
need_file "$desktop"
need_file "$metainfo"
for size in 32 48 64 128 256 512; do
    icon="$game/share/icons/hicolor/${size}x${size}/apps/$desktop_id.png"
    need_file "$icon"
    # A PNG of that size: the signature, then the header's width and height (big-endian).
    if [ -f "$icon" ]; then
        header=$(od -An -tx1 -N24 "$icon" | tr -d ' \n')
        [ "${header:0:16}" = "89504e470d0a1a0a" ] || fail "$icon is not a PNG"
        [ $((16#${header:32:8})) -eq "$size" ] && [ $((16#${header:40:8})) -eq "$size" ] ||
            fail "$icon is not ${size}x${size}"
    fi
done
grep -qx "Icon=$desktop_id" "$desktop" || fail "the desktop entry does not name the installed icon"
grep -qx "Exec=zestorama" "$desktop" || fail "the desktop entry does not start the game"
# The window's class is the program's name; the entry that claims the window must say so.
grep -qx "StartupWMClass=zestorama" "$desktop" || fail "the desktop entry does not claim the game's window"
grep -q "<launchable type=\"desktop-id\">$desktop_id.desktop</launchable>" "$metainfo" ||
    fail "the metadata does not point at the desktop entry"
if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$desktop" || fail "desktop-file-validate refuses the desktop entry"
else
    fail "desktop-file-validate is not installed (desktop-file-utils)"
fi
if command -v appstreamcli >/dev/null; then
    appstreamcli validate --no-net --explain "$metainfo" >"$work/appstream.log" 2>&1 ||
        { cat "$work/appstream.log"; fail "appstreamcli refuses the metadata"; }
else
    fail "appstreamcli is not installed (appstream)"
fi
for page in "$game/share/man/man6/zestorama.6.gz" "$scores/share/man/man1/zestorama-scores.1.gz"; do
    need_file "$page"
done
# The pages are made from --help: each option the programs take is in its page.
if [ -f "$game/share/man/man6/zestorama.6.gz" ]; then
    for option in headless frames data-dir score-url; do
        # roff writes each dash as \-
        gzip -dc "$game/share/man/man6/zestorama.6.gz" | grep -qF -- "\\-\\-${option//-/\\-}" ||
            fail "the game's manual page lacks --$option"
    done
fi
if [ -f "$scores/share/man/man1/zestorama-scores.1.gz" ]; then
    gzip -dc "$scores/share/man/man1/zestorama-scores.1.gz" | grep -qF -- '\-\-db' ||
        fail "the service's manual page lacks --db"
fi

# --- the installed game runs from its prefix -----------------------------------------------------
run_game() {  # data folder, log file
    mkdir -p "$1"
    "$game/bin/zestorama" --headless --frames 30 --seed 1 --data-dir "$1" --log-file "$2" \
        --screenshot "$1/last.png" >"$2.out" 2>&1
}
if run_game "$work/data" "$work/game.log"; then
    need_file "$work/data/last.png"
    if grep -q "sprite " "$work/game.log"; then
        grep "sprite " "$work/game.log" | head -5
        fail "the installed game is missing art"
    fi
    grep -qF "sounds: $built_clips ready-made, 0 from the cache, 0 synthesized" "$work/game.log" ||
        { grep "sounds: " "$work/game.log"; fail "the installed game did not read its sounds ready-made"; }
else
    cat "$work/game.log.out"
    fail "the installed game did not run"
fi
# It reads that art and those sounds from its own prefix, not from the trees it was built from:
# a sprite taken out of the prefix is missed there, and a sound taken out is made afresh.
rm "$game/share/zestorama/sprites/icon_settings.svg" "$game/share/zestorama/clips/coin.clip"
run_game "$work/data2" "$work/game2.log" || fail "the installed game did not run without one sprite"
grep -qF "sprite icon_settings: cannot open ($game/share/zestorama/sprites/icon_settings.svg)" \
    "$work/game2.log" || { cat "$work/game2.log"; fail "the installed game did not read its art from its prefix"; }
grep -qF "sounds: $((built_clips - 1)) ready-made, 0 from the cache, 1 synthesized" "$work/game2.log" ||
    { grep "sounds: " "$work/game2.log"; fail "the installed game did not read its sounds from its prefix"; }

# --- the installed service answers one request ---------------------------------------------------
need_file "$scores/bin/zestorama-scores"
need_file "$scores/lib/systemd/system/zestorama-scores.service"
mkdir -p "$work/state"
"$scores/bin/zestorama-scores" --db "$work/state/scores.db" --listen 127.0.0.1:0 \
    >"$work/service.out" 2>"$work/service.err" &
service_pid=$!
port=""
for _ in $(seq 1 100); do
    port=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$work/service.out")
    [ -n "$port" ] && break
    kill -0 "$service_pid" 2>/dev/null || break
    sleep 0.1
done
if [ -z "$port" ]; then
    cat "$work/service.err"
    fail "the installed service did not start"
else
    exec 3<>"/dev/tcp/127.0.0.1/$port"
    printf 'GET /zestorama-scores/health HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n' >&3
    reply=$(cat <&3)
    exec 3<&-
    [[ "$reply" == "HTTP/1.1 200"* ]] || fail "the service's health request was not answered: $reply"
    [[ "$reply" == *"zestorama-scores ok"* ]] || fail "the service's health reply is not its own: $reply"
    kill -TERM "$service_pid"
    wait "$service_pid" || fail "the service did not stop cleanly on SIGTERM"
    service_pid=""
    need_file "$work/state/scores.db"
fi

if [ "$failures" -ne 0 ]; then
    echo "$failures install check(s) failed"
    exit 1
fi
echo "installed game and service run from their prefixes"
