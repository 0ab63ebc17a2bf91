#!/usr/bin/env bash
# The menus around play, headless: the title screen, the settings toggled, a level started and
# left through the exit panel, then the quit panel; a second launch shows the settings kept.
#   scripts/scenarios/menus.sh [zestorama binary] [output folder]
set -euo pipefail
bin="${1:-./build/zestorama}"
out="${2:-scenario-out/menus}"
rm -rf "$out" && mkdir -p "$out"

cat > "$out/first.script" <<SCRIPT
at 0.5 click AdsConsentForm/ConsentPanel/ConsentAcceptButton
at 1.0 screenshot $out/01-title.png
at 1.5 click Canvas/Title/Buttons/SettingsButton
at 2.0 click Canvas/Panels/Settings/Card/MusicSwitch
at 2.3 click Canvas/Panels/Settings/Card/VibrationSwitch
at 2.6 screenshot $out/02-settings.png
at 2.7 dump $out/02-settings.json
at 3.0 click Canvas/Panels/Settings/Card/Close
at 3.5 tap
at 5.0 tap
at 6.0 screenshot $out/03-playing.png
at 6.5 click Canvas/HUD/HomeButton
at 7.0 screenshot $out/04-exit-panel.png
at 7.1 dump $out/04-exit-panel.json
at 7.5 click Canvas/Panels/ExitMenu/Card/Yes
at 8.5 dump $out/05-left-the-level.json
at 9.0 click Canvas/HUD/HomeButton
at 9.5 screenshot $out/06-quit-panel.png
at 9.6 dump $out/06-quit-panel.json
at 10.0 click Canvas/Panels/QuitMenu/Card/Yes
SCRIPT
"$bin" --headless --seed 3 --data-dir "$out/data" --script "$out/first.script" --seconds 30 \
  --log-file "$out/first.log" >/dev/null 2>&1

cat > "$out/second.script" <<SCRIPT
at 1.0 click Canvas/Title/Buttons/SettingsButton
at 1.5 screenshot $out/07-settings-after-relaunch.png
at 1.6 dump $out/07-settings-after-relaunch.json
SCRIPT
"$bin" --headless --seed 4 --data-dir "$out/data" --script "$out/second.script" --log-file "$out/second.log" \
  >/dev/null 2>&1
echo "Menus written to $out:"
ls -1 "$out" | grep -E '\.(json|png)$'
