#!/usr/bin/env bash
# Builds the two .debs from the build folder and checks what each carries: its own files and
# nobody else's, Depends taken from the libraries its program links, the service's unit naming
# the program where the package puts it, maintainer scripts that run; then unpacks the game's
# package and plays a few frames from the unpacked tree.
#
#   package_test.sh BUILD_DIR APP_ID DESKTOP_ID
set -euo pipefail
build="$1" app_id="$2" desktop_id="$3"

work="$(realpath "$(mktemp -d)")"
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

(cd "$build" && cpack -G DEB -B "$work/out" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; exit 1; }
game_deb=$(ls "$work"/out/zestorama_*.deb)
scores_deb=$(ls "$work"/out/zestorama-scores_*.deb)

field() { dpkg-deb -f "$1" "$2"; }
[ "$(field "$game_deb" Package)" = zestorama ] || fail "the game's package is not called zestorama"
[ "$(field "$scores_deb" Package)" = zestorama-scores ] || fail "the service's package is not zestorama-scores"

# Depends: each package names the runtime libraries of its own program, no development packages.
game_depends=$(field "$game_deb" Depends)
scores_depends=$(field "$scores_deb" Depends)
for lib in libsdl2-2.0-0 libsdl2-image-2.0-0 libsdl2-ttf-2.0-0 libbox2d2 libcurl4 \
    fonts-dejavu-core; do
    [[ "$game_depends" == *"$lib"* ]] || fail "the game does not depend on $lib: $game_depends"
done
# The game mixes its own sound: SDL2_mixer (and all it pulls in) is not installed for it.
[[ "$game_depends" != *libsdl2-mixer* ]] || fail "the game depends on SDL2_mixer: $game_depends"
for lib in libsqlite3-0 libpq5 adduser; do
    [[ "$scores_depends" == *"$lib"* ]] || fail "the service does not depend on $lib: $scores_depends"
done
[[ "$game_depends" != *libsqlite3* && "$game_depends" != *libpq* ]] ||
    fail "the game depends on the service's libraries: $game_depends"
[[ "$scores_depends" != *libsdl2* ]] || fail "the service depends on the game's libraries: $scores_depends"
[[ "$game_depends$scores_depends" != *-dev* ]] || fail "a package depends on development packages"

# Contents: each package its own files.
dpkg-deb --contents "$game_deb" | awk '{print $NF}' >"$work/game.files"
dpkg-deb --contents "$scores_deb" | awk '{print $NF}' >"$work/scores.files"
has() { grep -qE "$2" "$work/$1.files" || fail "the $1 package lacks $2"; }
lacks() { ! grep -qE "$2" "$work/$1.files" || fail "the $1 package holds $2"; }
has game '/bin/zestorama$'
has game '/share/zestorama/sprites/knife_0\.svg$'
has game '/share/zestorama/clips/music\.clip$'
has game "/share/applications/$desktop_id\.desktop$"
has game "/share/metainfo/$app_id\.metainfo\.xml$"
has game "/share/icons/hicolor/256x256/apps/$desktop_id\.png$"
has game '/share/man/man6/zestorama\.6\.gz$'
has game '/share/doc/zestorama/copyright$'
lacks game 'zestorama-scores'
lacks game 'README'
has scores '/bin/zestorama-scores$'
has scores '/lib/systemd/system/zestorama-scores\.service$'
has scores '/share/man/man1/zestorama-scores\.1\.gz$'
has scores '/share/doc/zestorama-scores/copyright$'
lacks scores '/bin/zestorama$'
lacks scores '/share/zestorama/'
# Every file belongs to root in the archive, whoever built it.
if dpkg-deb --contents "$game_deb" "$scores_deb" 2>/dev/null | awk '{print $2}' | grep -qv '^root/root$'; then
    fail "a packaged file is not owned by root"
fi

# The service's package: its unit runs the program where the package puts it, as its own user.
dpkg-deb -x "$scores_deb" "$work/scores-root"
dpkg-deb -e "$scores_deb" "$work/scores-control"
unit=$(find "$work/scores-root" -name zestorama-scores.service)
exec_start=$(sed -n 's/^ExecStart=\([^ ]*\).*/\1/p' "$unit")
[ -x "$work/scores-root$exec_start" ] || fail "the unit starts $exec_start, which the package does not hold"
grep -qx 'User=zestorama-scores' "$unit" || fail "the unit does not run as its own user"
grep -qx 'StateDirectory=zestorama-scores' "$unit" || fail "the unit has no state folder"
grep -qx 'Restart=on-failure' "$unit" || fail "the unit is not restarted on failure"
if command -v systemd-analyze >/dev/null; then
    # Checked where the unpacked program is; the manual page is not installed on this machine.
    sed -e "s|^ExecStart=$exec_start|ExecStart=$work/scores-root$exec_start|" -e '/^Documentation=/d' "$unit" \
        >"$work/zestorama-scores.service"
    systemd-analyze verify "$work/zestorama-scores.service" || fail "systemd-analyze refuses the unit"
fi
for script in postinst prerm postrm; do
    [ -x "$work/scores-control/$script" ] || fail "the service's $script is missing or not executable"
    sh -n "$work/scores-control/$script" || fail "the service's $script does not parse"
done
# postinst on a first install, with the system's tools stood in for by ones that note their
# arguments: it makes the system user and enables the unit.
mkdir -p "$work/bin"
for tool in adduser deb-systemd-helper deb-systemd-invoke systemctl; do
    printf '#!/bin/sh\necho "%s $*" >>"%s"\n' "$tool" "$work/calls" >"$work/bin/$tool"
    chmod +x "$work/bin/$tool"
done
PATH="$work/bin:$PATH" "$work/scores-control/postinst" configure "" || fail "postinst failed on a first install"
grep -q '^adduser --system .*zestorama-scores$' "$work/calls" || fail "postinst made no system user: $(cat "$work/calls")"
grep -q '^deb-systemd-helper enable zestorama-scores.service$' "$work/calls" ||
    fail "postinst did not enable the unit: $(cat "$work/calls")"

# The game's package, unpacked, is a tree that plays.
dpkg-deb -x "$game_deb" "$work/game-root"
game_bin=$(find "$work/game-root" -path '*/bin/zestorama' -type f)
mkdir -p "$work/data"
if "$game_bin" --headless --frames 30 --data-dir "$work/data" --log-file "$work/game.log" >"$work/game.out" 2>&1; then
    if grep -q "sprite " "$work/game.log"; then
        grep "sprite " "$work/game.log" | head -5
        fail "the packaged game is missing art"
    fi
    grep -q "sounds: [1-9][0-9]* ready-made, 0 from the cache, 0 synthesized" "$work/game.log" ||
        { grep "sounds: " "$work/game.log"; fail "the packaged game did not read its sounds ready-made"; }
else
    cat "$work/game.out"
    fail "the packaged game did not run"
fi

if [ "$failures" -ne 0 ]; then
    echo "$failures package check(s) failed"
    exit 1
fi
echo "both packages carry their own files and the packaged game plays"
