#!/usr/bin/env bash
# Checks the desktop program in a real window on a virtual X display, under
# a window manager: the window titled "Tarnwick 0.9" has a 640 x 480 client
# area, stands centred with its frame and keeps its size when asked to
# resize, a file dragged from another X client (XDND) with "to file" selected is
# listed to a file beside it identical to the command line's --to-file
# listing, and Escape ends the program with exit code 0. For the Windows
# build the program runs under Wine, whose drag-and-drop bridge takes the drop.
# Usage (inside xvfb-run): window_check.sh LINUX_TARNWICK_CLI SAMPLE_IMAGE SCREENSHOT PROGRAM [ARGUMENT...]
set -u
cli=$1
sample=$2
screenshot=$3
shift 3
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
title="Tarnwick 0.9"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
# shellcheck source=waits.sh
source "$(dirname "${BASH_SOURCE[0]}")/waits.sh"

work=$(mktemp -d)
if [ -f "$sample" ]; then
  cp "$sample" "$work/rom.bin"
else
  head -c 4096 /dev/urandom > "$work/rom.bin"
fi
cp "$work/rom.bin" "$work/reference.bin"
"$cli" --to-file --remarks "$work/reference.bin"

openbox >/dev/null 2>&1 &
wm=$!
wait_until 10 wmctrl -m || fail "the window manager did not start"
(cd "$work" && exec "$@") &
pid=$!
window=$(timeout 60 xdotool search --sync --name "^${title}\$" | head -n 1)
if [ -z "$window" ]; then
  fail "no window titled '$title'"
  kill "$pid" "$wm" 2>/dev/null
  exit 1
fi
# Mapped and framed by the window manager, before its place is read.
wait_until 20 viewable "$window" || fail "the window is not shown"
wait_until 20 framed "$window" || fail "the window manager gave the window no frame"
# Left, top, width and height of the client area.
client_geometry() {
  xwininfo -id "$window" | awk '/Absolute upper-left X:/ {x=$4}
    /Absolute upper-left Y:/ {y=$4} /^  Width:/ {w=$2} /^  Height:/ {h=$2} END {print x, y, w, h}'
}
read -r left top width height < <(client_geometry)
echo "window $window at $left,$top, client area ${width}x${height}"
[ "$width" = 640 ] && [ "$height" = 480 ] || fail "client area is ${width}x${height}"
# The window with its frame stands centred on the screen.
read -r screen_w screen_h < <(xdotool getdisplaygeometry)
read -r fl fr ft fb < <(xprop -id "$window" _NET_FRAME_EXTENTS | tr -d ',' | awk '{print $3, $4, $5, $6}')
outer_w=$((width + fl + fr))
outer_h=$((height + ft + fb))
[ $((left - fl)) = $(((screen_w - outer_w) / 2)) ] && [ $((top - ft)) = $(((screen_h - outer_h) / 2)) ] ||
  fail "framed window at $((left - fl)),$((top - ft)), outer ${outer_w}x${outer_h}, on a ${screen_w}x${screen_h} screen"
# Its size is fixed: a request to resize it leaves the size as it is.
xdotool windowsize "$window" 800 600
# A refused request leaves nothing to wait for: a moment for the window manager to act on it.
sleep 1
read -r left top width height < <(client_geometry)
[ "$width" = 640 ] && [ "$height" = 480 ] || fail "after a resize request the client area is ${width}x${height}"

# "to file" sits at 300,10 in the client area; then the drop, in the listing field.
# The click reaches the window before the drop does: X delivers its events in order.
xdotool mousemove --sync $((left + 320)) $((top + 20)) click 1
python3_=/usr/bin/python3
"$python3_" "$here/xdnd_drop.py" "$window" $((left + 320)) $((top + 240)) "$work/rom.bin" || fail "drop"
# The listing is written beside its name and renamed, so once there it is whole.
wait_until 20 test -s "$work/rom.bin-disasm.txt"
if cmp -s "$work/rom.bin-disasm.txt" "$work/reference.bin-disasm.txt"; then
  echo "dropped file listed: $(wc -l < "$work/rom.bin-disasm.txt") lines, identical to the command line's"
else
  fail "listing of the dropped file differs or is missing"
fi
if [ -n "$screenshot" ] && command -v xwd >/dev/null 2>&1 && command -v convert >/dev/null 2>&1; then
  xwd -root -silent | convert xwd:- "$screenshot" 2>/dev/null && echo "screenshot: $screenshot"
fi

xdotool windowactivate --sync "$window" 2>/dev/null
xdotool key Escape
wait_until 10 eval '! kill -0 "$pid"'
if kill -0 "$pid" 2>/dev/null; then
  fail "still running after Escape"
  kill "$pid"
else
  wait "$pid"
  code=$?
  [ $code -eq 0 ] && echo "Escape ended the program with exit code 0" || fail "exit code $code"
fi
kill "$wm" 2>/dev/null
rm -rf "$work"
[ $failures -eq 0 ] && echo "window check: all passed"
exit $((failures > 0))
