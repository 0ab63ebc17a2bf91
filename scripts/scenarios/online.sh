#!/usr/bin/env bash
# The online leaderboard, headless, against a fresh score service filled with 60 made-up players:
# the title's rank bar and top-player card, the four pages (scrolled from the best band to the
# first), the own card, the edit mode with a typed name, the avatar grid with a dropped picture
# (the title screenshot itself, cropped to a square by the picker), and the card after saving.
#   scripts/scenarios/online.sh [zestorama binary] [zestorama-scores binary] [output folder]
set -euo pipefail
bin="${1:-./build/zestorama}"
scores="${2:-./build/zestorama-scores}"
out="${3:-scenario-out/online}"
rm -rf "$out" && mkdir -p "$out/data"

# The service on a port of its own choosing, stopped when the story ends.
"$scores" --listen 127.0.0.1:0 --db "$out/scores.db" --demo-entries 60 >"$out/service.out" 2>"$out/service.log" &
service=$!
trap 'kill "$service" 2>/dev/null; wait "$service" 2>/dev/null || true' EXIT
for _ in $(seq 1 100); do
  grep -q "listening on" "$out/service.out" 2>/dev/null && break
  sleep 0.05
done
port="$(sed -n 's/^listening on .*:\([0-9][0-9]*\)$/\1/p' "$out/service.out" | head -n 1)"
[ -n "$port" ] || { echo "the score service did not start (see $out/service.log)" >&2; exit 1; }

# A first short launch makes the picture that is dropped later.
cat > "$out/picture.script" <<SCRIPT
at 0.5 click AdsConsentForm/ConsentPanel/ConsentAcceptButton
at 1.0 screenshot $out/picture.png
SCRIPT
"$bin" --headless --seed 5 --data-dir "$out/data" --score-url "http://127.0.0.1:$port/" \
  --script "$out/picture.script" --seconds 1.2 --log-file "$out/picture.log" >/dev/null 2>&1

# Headless time runs far ahead of the wall clock while replies come in real time, so the story
# leaves long stretches of game time (a few real seconds) for the service to answer.
cat > "$out/online.script" <<SCRIPT
at 60 screenshot $out/01-title-rank-bar-and-top-player.png
at 61 click Canvas/Title/Buttons/WorldRankButton
at 240 screenshot $out/02-board-top.png
at 240.1 key pagedown
at 240.4 screenshot $out/03-board-scrolled.png
at 240.5 key pagedown
at 240.8 screenshot $out/04-board-scrolled-more.png
at 240.9 key end
at 241.2 screenshot $out/05-board-first-band.png
at 241.3 key home
at 241.5 dump $out/05-board.json
at 242.0 click Canvas/LeaderBoard/Card/MyCard/EditButton
at 242.4 key backspace
at 242.41 key backspace
at 242.42 key backspace
at 242.43 key backspace
at 242.44 key backspace
at 242.45 key backspace
at 242.5 type Chef Mia
at 243.0 screenshot $out/06-edit-typed-name.png
at 243.2 click Canvas/LeaderBoard/Card/SelectAvatar/AvatarGrid/UploadCell
at 243.5 drop $out/picture.png
at 360 screenshot $out/07-avatar-grid-dropped-picture.png
at 360.2 click Canvas/LeaderBoard/Card/SelectAvatar/SaveButton
at 480 click Canvas/LeaderBoard/Card/Close
at 480.2 click Canvas/Title/Buttons/WorldRankButton
at 660 screenshot $out/08-own-card-after-saving.png
at 660.1 dump $out/08-own-card-after-saving.json
at 660.5 key escape
at 661 screenshot $out/09-title-after.png
SCRIPT
"$bin" --headless --seed 5 --data-dir "$out/data" --score-url "http://127.0.0.1:$port/" \
  --script "$out/online.script" --seconds 662 --log-file "$out/online.log" >/dev/null 2>&1
echo "screenshots and dumps in $out"
