#!/usr/bin/env bash
# The outside services on the desktop, headless: the bot plays levels 1 to 6 (its presses are
# recorded and replayed, so the run is exact), and the review prompt shows once, at the end of
# level 5. Then the title's trophy opens the leaderboard overlay and its achievements button the
# achievements overlay; the share button opens the share dialog, whose card is saved as a PNG
# into the pictures folder (a folder of the run's own), which pays the share reward.
#   scripts/scenarios/services.sh [zestorama binary] [output folder]
set -euo pipefail
bin="${1:-./build/zestorama}"
out="${2:-scenario-out/services}"
rm -rf "$out" && mkdir -p "$out/pictures"
export XDG_PICTURES_DIR="$(cd "$out/pictures" && pwd)"
seed=11

"$bin" --headless --seed "$seed" --data-dir "$out/record-data" --autoplay --seconds 2400 \
  --record-script "$out/bot.script" >/dev/null 2>&1
# The bot's presses up to its sixth "next level".
awk '{print} /LevelComplete\/NextButton/ { if (++n == 6) exit }' "$out/bot.script" > "$out/flow.script"
t=$(awk '/LevelComplete\/NextButton/ { if (++n == 6) { print $2; exit } }' "$out/bot.script")
if [ -z "$t" ]; then echo "the bot did not complete six levels" >&2; exit 1; fi
r=$(awk '/ReviewStar/ {print $2; exit}' "$out/bot.script")
if [ -z "$r" ]; then echo "the review prompt did not show" >&2; exit 1; fi
if [ "$(grep -c ReviewStar "$out/bot.script")" != 1 ]; then echo "the review prompt showed more than once" >&2; exit 1; fi

at() { awk -v t="$1" -v d="$2" -v rest="$3" 'BEGIN { printf "at %.6f %s\n", t + d, rest }' >> "$out/flow.script"; }
at "$r" -0.2 "screenshot $out/01-review-prompt.png"
at "$r" -0.2 "dump $out/01-review-prompt.json"
at "$t" 1.5 "click Canvas/Title/Buttons/RankButton"
at "$t" 2.5 "screenshot $out/02-leaderboard.png"
at "$t" 3 "click GamesAchievementsButton"
at "$t" 4 "screenshot $out/03-achievements.png"
at "$t" 4.5 "click GamesAchievementsClose"
at "$t" 5 "click GamesLeaderboardClose"
at "$t" 5.5 "dump $out/04-before-share.json"
at "$t" 5.5 "click Canvas/Title/Buttons/ShareButton"
at "$t" 6.5 "screenshot $out/04-share-dialog.png"
at "$t" 7 "click ShareSaveButton"
at "$t" 8 "screenshot $out/05-card-saved.png"
at "$t" 8.5 "click ShareDoneButton"
at "$t" 9.5 "screenshot $out/06-reward-paid.png"
at "$t" 9.5 "dump $out/06-reward-paid.json"
# Sorted by time, so the added steps sit among the bot's presses.
sort -k2,2g -s "$out/flow.script" -o "$out/flow.script"

"$bin" --headless --seed "$seed" --data-dir "$out/data" --script "$out/flow.script" --log-file "$out/log.txt" \
  >/dev/null 2>&1
card=$(ls "$out/pictures"/*.png 2>/dev/null | head -1)
if [ -z "$card" ]; then echo "no score card was saved" >&2; exit 1; fi
cp "$card" "$out/07-score-card.png"
echo "Services story written to $out:"
ls -1 "$out" | grep -E '\.(json|png)$'
