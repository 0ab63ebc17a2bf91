#!/usr/bin/env bash
# What a window at 60 frames a second costs: the bot plays in a window for a while, and the
# game's processor time is read from /proc from the fifth second on (start-up is --stats'
# business), with its resident memory and its own --stats line. The first run is a first launch
# (an empty data folder), the others later launches. Without a display it starts Xvfb and
# openbox when they are installed (the window manager matters: it maps and paces the window).
#   scripts/scenarios/window_cost.sh [zestorama binary] [output folder] [seconds] [runs]
set -euo pipefail
bin="${1:-./build/zestorama}"
out="${2:-scenario-out/window-cost}"
seconds="${3:-20}"
runs="${4:-3}"
rm -rf "$out" && mkdir -p "$out"

source "$(dirname "$0")/display.sh"
need_display "$out" 720x1400x24 wm

tick=$(getconf CLK_TCK)
for run in $(seq "$runs"); do
  "$bin" --autoplay --seconds "$seconds" --stats --data-dir "$out/data" >"$out/run$run.txt" 2>"$out/run$run.log" &
  game=$!
  sleep 5
  t0=$(awk '{print $14 + $15}' "/proc/$game/stat"); s0=$(date +%s.%N)
  sleep $((seconds - 7))
  t1=$(awk '{print $14 + $15}' "/proc/$game/stat"); s1=$(date +%s.%N)
  rss=$(awk '/VmRSS/ {print $2}' "/proc/$game/status")
  wait "$game"
  cpu=$(awk -v a="$t0" -v b="$t1" -v x="$s0" -v y="$s1" -v k="$tick" 'BEGIN { printf "%.1f", 100 * (b - a) / k / (y - x) }')
  launch=$([[ $run == 1 ]] && echo first || echo later)
  echo "run $run ($launch launch): $cpu % of a core from second 5 to $((seconds - 2)), resident $((rss / 1024)) MB"
  grep '^{' "$out/run$run.txt" || true
done
