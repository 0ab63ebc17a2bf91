#!/usr/bin/env bash
# A whole level-end story, headless: complete a level, earn coins with a sponsor video, fail the
# next level on time, continue for coins, fail, continue with a video, fail, give up, buy a knife
# and throw it. The first level is played by the bot (its presses are recorded and replayed, so the
# run is exact); the rest is scripted. Dumps and screenshots land in the output folder.
#   scripts/scenarios/level_flow.sh [zestorama binary] [output folder]
set -euo pipefail
bin="${1:-./build/zestorama}"
out="${2:-scenario-out/level-flow}"
rm -rf "$out" && mkdir -p "$out"
seed=11

"$bin" --headless --seed "$seed" --data-dir "$out/record-data" --autoplay --seconds 60 \
  --record-script "$out/bot.script" >/dev/null 2>&1
# The bot's presses up to its first "next level".
awk '{print} /LevelComplete\/NextButton/ {exit}' "$out/bot.script" > "$out/flow.script"
t=$(awk '/LevelComplete\/NextButton/ {print $2; exit}' "$out/bot.script")
if [ -z "$t" ]; then echo "the bot did not complete a level" >&2; exit 1; fi

# Times count the wall clock, as scripts do: the game clock stands still during a sponsor break, so
# the level timer runs out six seconds later than it would without the first break.
step() { awk -v t="$t" -v d="$1" -v rest="$2" 'BEGIN { printf "at %.6f %s\n", t + d, rest }' >> "$out/flow.script"; }
step -0.05 "dump $out/01-level-complete.json"
step -0.05 "screenshot $out/01-level-complete.png"
step 1 "dump $out/02-next-level.json"
step 1.2 "screenshot $out/02-new-fruit.png"
step 1.5 "click Canvas/Panels/New_fruit_strawberry/OkButton"
step 2 "click Canvas/HUD/MoreCoins"
step 3 "click Canvas/Panels/VideoCoins/Watch"
step 5 "screenshot $out/03-sponsor.png"
step 9 "click AdsSponsorScreen/SponsorPanel/SponsorCloseButton"
step 16 "dump $out/03-coins-for-a-video.json"
step 158 "screenshot $out/04-game-over.png"
step 158 "dump $out/04-failed-on-time.json"
step 159 "click Canvas/Panels/GameOver/CoinContinue"
step 160 "dump $out/05-coin-continue.json"
step 192 "dump $out/06-failed-again.json"
step 192.5 "click Canvas/Panels/GameOver/VideoContinue"
step 199 "click AdsSponsorScreen/SponsorPanel/SponsorCloseButton"
step 200 "dump $out/07-video-continue.json"
step 232 "dump $out/08-failed-third-time.json"
step 232.5 "click Canvas/Panels/GameOver/NoThanks"
step 233 "dump $out/08-gave-up.json"
step 234 "click Canvas/Title/Buttons/ShopButton"
step 235 "click Canvas/KnifeMenu/Panel/Scroll/Grid/1"
step 235.5 "screenshot $out/09-shop.png"
step 235.6 "dump $out/09-bought-a-knife.json"
step 236 "click Canvas/KnifeMenu/BackBTN"
step 237 "tap"
step 238 "tap"
step 238.15 "screenshot $out/10-new-knife-thrown.png"
step 238.2 "dump $out/10-new-knife-thrown.json"

"$bin" --headless --seed "$seed" --data-dir "$out/data" --script "$out/flow.script" --log-file "$out/log.txt" \
  >/dev/null 2>&1
echo "Level flow written to $out:"
ls -1 "$out" | grep -E '\.(json|png)$'
