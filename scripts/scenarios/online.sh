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

cat > "$out/online.script" <<SCRIPT
at 3.0 screenshot $out/01-title-rank-bar-and-top-player.png
at 3.2 click Canvas/Title/Buttons/WorldRankButton
at 5.0 screenshot $out/02-board-top.png
at 5.1 key pagedown
at 5.4 screenshot $out/03-board-scrolled.png
at 5.5 key pagedown
at 5.8 screenshot $out/04-board-scrolled-more.png
at 5.9 key end
at 6.2 screenshot $out/05-board-first-band.png
at 6.3 key home
at 6.5 dump $out/05-board.json
at 7.0 click Canvas/LeaderBoard/Card/MyCard/EditButton
at 7.4 key backspace
at 7.41 key backspace
at 7.42 key backspace
at 7.43 key backspace
at 7.44 key backspace
at 7.45 key backspace
at 7.5 type Chef Mia
at 8.0 screenshot $out/06-edit-typed-name.png
at 8.2 click Canvas/LeaderBoard/Card/SelectAvatar/AvatarGrid/UploadCell
at 8.5 drop $out/picture.png
at 10.0 screenshot $out/07-avatar-grid-dropped-picture.png
at 10.2 click Canvas/LeaderBoard/Card/MyCard/SaveButton
at 13.0 click Canvas/LeaderBoard/Card/Close
at 13.2 click Canvas/Title/Buttons/WorldRankButton
at 16.0 screenshot $out/08-own-card-after-saving.png
at 16.1 dump $out/08-own-card-after-saving.json
at 16.5 key escape
at 17.0 screenshot $out/09-title-after.png
SCRIPT
"$bin" --headless --seed 5 --data-dir "$out/data" --score-url "http://127.0.0.1:$port/" \
  --script "$out/online.script" --seconds 17.5 --log-file "$out/online.log" >/dev/null 2>&1
echo "screenshots and dumps in $out"
