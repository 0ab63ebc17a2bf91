#!/usr/bin/env bash
# Remakes the screenshots that the AppStream data lists (publish them under the home page's
# screenshots/): the title, a level in play and the knife shop, from a headless run of the game.
#   packaging/screenshots/make.sh [zestorama binary]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
bin="${1:-$here/../../build/zestorama}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

cat >"$work/title.script" <<SCRIPT
at 0.5 click AdsConsentForm/ConsentPanel/ConsentAcceptButton
at 4.0 screenshot $here/title.png
at 4.5 click Canvas/Title/Buttons/ShopButton
at 5.5 screenshot $here/shop.png
SCRIPT
"$bin" --headless --seed 3 --data-dir "$work/data" --script "$work/title.script" --seconds 6 >/dev/null 2>&1
# A level under way: the bot plays as a person would.
"$bin" --headless --seed 5 --data-dir "$work/play" --autoplay --seconds 3.5 --screenshot "$here/play.png" \
    >/dev/null 2>&1
ls -1 "$here"/*.png
