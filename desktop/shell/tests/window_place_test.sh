#!/usr/bin/env bash
# The real program under a real window manager (openbox draws a frame around
# it): three starts open at the same size and place, a move followed by a
# close is kept in the settings file and the next start opens there, and no
# start logs a GTK critical (an older tray is running, as on many desktops).
#   window_place_test.sh <gatewright-local>
set -euo pipefail
program=$1

for tool in openbox wmctrl xwininfo; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is not installed (scripts/bootstrap installs it)" >&2; exit 1; }
done

# shellcheck source=window_session.sh
source "$(dirname "$0")/window_session.sh"
settings="$HOME/.local/share/Mirelo Launcher (local studio)/launcher-settings.json"
title="Mirelo Launcher"

openbox --sm-disable >"$work/openbox.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do wmctrl -m >/dev/null 2>&1 && break; sleep 0.1; done
wmctrl -m >/dev/null 2>&1 || fail "openbox did not start: $(cat "$work/openbox.log")"
if command -v trayer >/dev/null; then
  trayer --edge top --align right --widthtype pixel --width 120 --heighttype pixel --height 24 >/dev/null 2>&1 &
  pids+=($!)
fi

# The program's window as "x y width height" of its inside, on the screen.
geometry() {
  xwininfo -name "$title" 2>/dev/null |
    awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4} /Width:/ {w=$2} /Height:/ {h=$2}
         END {if (w) print x, y, w, h}' || true
}

# The saved placement, or null.
saved() {
  [ -f "$settings" ] || { echo none; return; }
  tr -d ' \n' <"$settings" | grep -o '"window":\(null\|{[^}]*}\)'
}

# Waits until the window shows and has stopped moving.
start() {
  "$program" >>"$work/program.log" 2>&1 &
  program_pid=$!
  local last="" now=""
  # A loaded machine may take long to start a sanitized WebKit.
  for _ in $(seq 400); do
    kill -0 "$program_pid" 2>/dev/null || { cat "$work/program.log" >&2; fail "the program ended"; }
    now=$(geometry)
    if [ -n "$now" ] && xwininfo -name "$title" | grep -q "IsViewable" && [ "$now" = "$last" ]; then
      break
    fi
    last=$now
    sleep 0.3
  done
  [ -n "$now" ] || { cat "$work/program.log" >&2; fail "the window never showed"; }
}

# Closes it as the window manager's close button does.
close() {
  wmctrl -c "$title"
  for _ in $(seq 100); do kill -0 "$program_pid" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$program_pid" 2>/dev/null; then fail "the program did not end on close"; fi
  wait "$program_pid" || fail "the program ended with $? on close"
}

start
first=$(geometry)
close
first_saved=$(saved)
[[ "$first_saved" == '"window":{'* ]] || fail "nothing saved at the first close: $first_saved"

for run in 2 3; do
  start
  [ "$(geometry)" = "$first" ] || fail "start $run opened at $(geometry), the first at $first"
  [ "$run" = 3 ] && break
  close
  [ "$(saved)" = "$first_saved" ] || fail "start $run saved $(saved), the first $first_saved"
done

# Moved by the window manager, then closed at once.
wmctrl -r "$title" -e 0,150,120,-1,-1
for _ in $(seq 50); do [ "$(geometry)" != "$first" ] && break; sleep 0.1; done
moved=$(geometry)
[ "$moved" != "$first" ] || fail "the window did not move"
close
moved_saved=$(saved)
[ "$moved_saved" != "$first_saved" ] || fail "the move was not kept: $moved_saved"
read -r _ _ width height <<<"$moved"
[[ "$moved_saved" == *"\"width\":$width,\"height\":$height}" ]] ||
  fail "saved $moved_saved for a window of ${width}x$height"

start
[ "$(geometry)" = "$moved" ] || fail "after the move it opened at $(geometry), not at $moved"
close

! grep -i "critical" "$work/program.log" || fail "a start logged a critical"
echo "placement kept: $first, moved to $moved; $moved_saved"
