#!/usr/bin/env bash
# Starts the real program on a virtual X display and ends it the ways a user
# would: Escape, and a close request through the window manager.
# Usage: real_window.sh PATH/TO/tarnwick   (run inside xvfb-run)
set -u
program=$1
title="Tarnwick 0.9"
failures=0

fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
# shellcheck source=waits.sh
source "$(dirname "${BASH_SOURCE[0]}")/waits.sh"

# Left, top, width and height of the window's client area.
client_geometry() {
  xwininfo -id "$1" | awk '/Absolute upper-left X:/ {x=$4} /Absolute upper-left Y:/ {y=$4}
    /^  Width:/ {w=$2} /^  Height:/ {h=$2} END {print x, y, w, h}'
}

# Starts the program; sets pid and window.
start() {
  "$program" &
  pid=$!
  window=$(timeout 20 xdotool search --sync --name "^${title}\$" | head -n 1)
  if [ -z "$window" ]; then
    fail "no window titled '$title'"
    kill "$pid" 2>/dev/null
    return 1
  fi
}

# Waits up to five seconds for the program to end; expects exit code 0.
expect_exit_zero() {
  local what=$1 waited=0
  while kill -0 "$pid" 2>/dev/null && [ $waited -lt 50 ]; do
    sleep 0.1
    waited=$((waited + 1))
  done
  if kill -0 "$pid" 2>/dev/null; then
    fail "$what: still running after 5 s"
    kill "$pid"
    wait "$pid" 2>/dev/null
    return
  fi
  wait "$pid"
  local code=$?
  [ $code -eq 0 ] || fail "$what: exit code $code"
}

# Case 1, no window manager: the client area is the window, so its size and
# place are exact.
read -r screen_w screen_h < <(xdotool getdisplaygeometry)
if start; then
  wait_until 20 viewable "$window" || fail "the window is not shown"
  read -r left top width height < <(client_geometry "$window")
  [ "$width" = 640 ] && [ "$height" = 480 ] || fail "client area is ${width}x${height}"
  [ "$left" = $(((screen_w - 640) / 2)) ] && [ "$top" = $(((screen_h - 480) / 2)) ] ||
    fail "window at $left,$top on a ${screen_w}x${screen_h} screen"
  xdotool windowfocus --sync "$window"
  xdotool key Escape
  expect_exit_zero "Escape"
fi

# Case 2, under a window manager: the window with its frame is centred, and
# a close request ends the program.
openbox >/dev/null 2>&1 &
wm=$!
wait_until 10 wmctrl -m || fail "the window manager did not start"
if start; then
  # Mapped and framed by the window manager, before its place is read.
  wait_until 20 viewable "$window" || fail "the window is not shown"
  wait_until 20 framed "$window" || fail "the window manager gave the window no frame"
  read -r left top width height < <(client_geometry "$window")
  # Frame widths: left, right, top, bottom.
  read -r fl fr ft fb < <(xprop -id "$window" _NET_FRAME_EXTENTS | tr -d ',' | awk '{print $3, $4, $5, $6}')
  outer_w=$((640 + fl + fr))
  outer_h=$((480 + ft + fb))
  [ "$width" = 640 ] && [ "$height" = 480 ] || fail "framed client area is ${width}x${height}"
  [ $((left - fl)) = $(((screen_w - outer_w) / 2)) ] && [ $((top - ft)) = $(((screen_h - outer_h) / 2)) ] ||
    fail "framed window at $((left - fl)),$((top - ft)), outer ${outer_w}x${outer_h}"
  wmctrl -c "$title"
  expect_exit_zero "close request"
fi
if start; then
  wait_until 20 viewable "$window" || fail "the window is not shown"
  wait_until 20 framed "$window" || fail "the window manager gave the window no frame"
  xdotool windowactivate --sync "$window" 2>/dev/null
  xdotool key --clearmodifiers alt+F4
  expect_exit_zero "Alt+F4"
fi
kill "$wm" 2>/dev/null

if [ $failures -eq 0 ]; then
  echo "real window: all cases passed"
fi
exit $((failures > 0))
