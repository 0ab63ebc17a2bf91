#!/usr/bin/env bash
# Rough play, headless, on the desktop sponsor: rapid taps through the last life, leaving a level
# while a knife flies, two sponsor breaks whose loads overlap (the second asked for while nothing
# was ready), then the speed boost. Dumps and screenshots land in the output folder; the summary
# at the end reads them: one failed attempt, no panel over the title, both breaks paid, the boost
# countdown on screen and the level timer standing still behind every break.
#   scripts/scenarios/rough_play.sh [zestorama binary] [output folder]
set -euo pipefail
bin="${1:-./build/zestorama}"
out="${2:-scenario-out/rough-play}"
rm -rf "$out" && mkdir -p "$out"

{
  echo "at 0.5 click AdsConsentForm/ConsentPanel/ConsentAcceptButton"
  echo "at 1.5 tap"
  # Rapid taps, ten a second, through the loss of both lives and the half second after it.
  awk 'BEGIN { for (t = 2.0; t < 7.95; t += 0.1) printf "at %.2f tap\n", t }'
  echo "at 8.0 dump $out/01-failed.json"
  echo "at 8.0 screenshot $out/01-failed.png"
  echo "at 8.5 click Canvas/Panels/GameOver/NoThanks"
  # A new attempt, a throw, and straight home while the knife flies.
  echo "at 9.5 tap"
  echo "at 10.0 tap"
  echo "at 10.05 click Canvas/HUD/HomeButton"
  echo "at 10.2 dump $out/02-leaving-mid-flight.json"
  echo "at 10.2 screenshot $out/02-leaving-mid-flight.png"
  echo "at 10.3 click Canvas/Panels/ExitMenu/Card/Yes"
  echo "at 12.0 dump $out/03-title-after-leaving.json"
  echo "at 12.0 screenshot $out/03-title-after-leaving.png"
  # The next attempt, with two breaks for coins and one for the boost during it.
  echo "at 13.0 tap"
  echo "at 14.0 dump $out/04-before-the-breaks.json"
  echo "at 14.2 click Canvas/HUD/MoreCoins"
  echo "at 14.6 click Canvas/Panels/VideoCoins/Watch"
  echo "at 15.5 screenshot $out/05-first-break.png"
  echo "at 15.5 dump $out/05-first-break.json"
  echo "at 16.0 tap"
  echo "at 19.9 click AdsSponsorScreen/SponsorPanel/SponsorCloseButton"
  # Closed: its close starts a load; WATCH right away finds nothing ready and starts another.
  echo "at 20.0 click Canvas/HUD/MoreCoins"
  echo "at 20.1 click Canvas/Panels/VideoCoins/Watch"
  echo "at 20.2 screenshot $out/06-loading.png"
  echo "at 20.2 dump $out/06-loading.json"
  awk 'BEGIN { for (t = 20.4; t < 21.75; t += 0.15) printf "at %.2f click Canvas/Panels/VideoCoins/Watch\n", t }'
  echo "at 22.5 screenshot $out/07-second-break.png"
  echo "at 22.5 dump $out/07-second-break.json"
  echo "at 28.0 click AdsSponsorScreen/SponsorPanel/SponsorCloseButton"
  echo "at 28.5 dump $out/08-after-two-breaks.json"
  echo "at 29.5 click Canvas/HUD/BoostBar"
  echo "at 30.0 click Canvas/HUD/BoostBar"
  echo "at 31.0 screenshot $out/09-boost-break.png"
  echo "at 36.5 click AdsSponsorScreen/SponsorPanel/SponsorCloseButton"
  echo "at 37.5 screenshot $out/10-boost-countdown.png"
  echo "at 37.5 dump $out/10-boost-countdown.json"
  echo "at 40.0 dump $out/11-boost-counting.json"
} > "$out/rough.script"

"$bin" --headless --seed 5 --data-dir "$out/data" --script "$out/rough.script" --log-file "$out/log.txt" \
  >/dev/null 2>&1

python3 - "$out" <<'PY'
import json, sys
out = sys.argv[1]
def load(name):
    with open(f"{out}/{name}.json") as f:
        return json.load(f)
def obj(d, path):
    return next((o for o in d["objects"] if o["path"] == path), {})
def coins(d):
    return d["prefs"]["ints"]["Coins"]
for name in ["01-failed", "02-leaving-mid-flight", "03-title-after-leaving", "04-before-the-breaks", "05-first-break",
             "06-loading", "07-second-break", "08-after-two-breaks", "10-boost-countdown", "11-boost-counting"]:
    d = load(name)
    s = d["stats"]
    print(f"{name:24} game {d['time']:6.2f} s  wall {d['unscaledTime']:6.2f} s  held {str(d['clockHeld']):5}  "
          f"timer {obj(d, 'Canvas/HUD/TimerBar/Fill').get('fill', '?')!s:10.8}  coins {coins(d):4}  "
          f"failed {s['attemptsFailed']}  misses {s['misses']}  bombs {s['bombs']}  throws {s['throws']}  "
          f"panels {[k for k, v in d['gameManager']['panels'].items() if v]}  "
          f"boost track {obj(d, 'Canvas/HUD/BoostBar/Track').get('active')}")
PY
echo "Rough play written to $out"
