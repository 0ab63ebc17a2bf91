#!/usr/bin/env bash
# A minute of busy play (the bot: throws, cuts, bombs, drinks, coins, level ends) in a window,
# with the sound recorded through SDL's disk audio driver, then read back: the run fails when
# any sample of the mix reaches full scale. A window is needed because its frame loop runs on
# the real clock, as the sound device does (a headless run would crowd a minute of sounds into
# a few seconds). Without a display it starts Xvfb when that is installed.
#   scripts/scenarios/audio_headroom.sh [zestorama binary] [output folder] [seconds]
set -euo pipefail
bin="${1:-./build/zestorama}"
out="${2:-scenario-out/audio-headroom}"
seconds="${3:-60}"
rm -rf "$out" && mkdir -p "$out/data"

source "$(dirname "$0")/display.sh"
need_display "$out" 720x1280x24

# The bot plays its way through levels; taps of our own on top, three a second, crowd the air
# with throws, misses and the sounds of failed attempts.
awk -v end="$seconds" 'BEGIN { for (t = 3.0; t < end; t += 0.33) printf "at %.2f tap\n", t }' >"$out/taps.script"
SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$out/mix.raw" \
  "$bin" --data-dir "$out/data" --seed 7 --autoplay --script "$out/taps.script" --seconds "$seconds" \
  --log-file "$out/game.log" >"$out/summary.txt"
cat "$out/summary.txt"

# The device opens as signed 16-bit mono at 44.1 kHz (the game asks for it and SDL's disk
# driver writes what the mixer makes).
python3 - "$out/mix.raw" <<'PY'
import array, sys
data = array.array("h")
with open(sys.argv[1], "rb") as f:
    data.frombytes(f.read())
if sys.byteorder != "little":
    data.byteswap()
n = len(data)
if n == 0:
    print("no sound was recorded"); sys.exit(2)
full = sum(1 for s in data if s >= 32767 or s <= -32767)
peak = max(max(data), -min(data))
# The worst second, as a player hears it: where stacked sounds meet.
rate = 44100
worst = max(sum(1 for s in data[i:i + rate] if s >= 32767 or s <= -32767) / len(data[i:i + rate])
            for i in range(0, n, rate))
print(f"{n} frames ({n / rate:.1f} s), peak {peak} of 32767 ({peak / 32767:.3f}), "
      f"samples at full scale {full} ({100 * full / n:.3f} %), worst second {100 * worst:.3f} %")
sys.exit(1 if full else 0)
PY
