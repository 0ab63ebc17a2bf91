# Sourced by the window scenarios: `need_display FOLDER SIZE [wm]` keeps the DISPLAY there is, or
# starts Xvfb on a free display (it picks one itself and says which, into FOLDER/display) and,
# with `wm`, openbox on it when installed (a window manager maps and paces the window). What it
# starts is stopped when the script exits.
display_pids=()
stop_display() { for p in "${display_pids[@]}"; do kill "$p" 2>/dev/null || true; done; }
trap stop_display EXIT
need_display() {
  [[ -n "${DISPLAY:-}" ]] && return 0
  command -v Xvfb >/dev/null || { echo "no display and no Xvfb (apt install xvfb openbox)" >&2; exit 2; }
  Xvfb -displayfd 3 -screen 0 "$2" -nolisten tcp 3>"$1/display" >/dev/null 2>&1 &
  display_pids+=($!)
  for _ in $(seq 50); do [[ -s "$1/display" ]] && break; sleep 0.1; done
  export DISPLAY=":$(cat "$1/display")"
  if [[ "${3:-}" == wm ]] && command -v openbox >/dev/null; then
    openbox >/dev/null 2>&1 &
    display_pids+=($!)
    sleep 0.5
  fi
}
