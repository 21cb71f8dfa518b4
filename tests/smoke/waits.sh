# Waiting for what a test reads from a real window, bounded; sourced by the
# real-window tests.

# Runs the command until it succeeds, for at most SECONDS; fails when it never does.
wait_until() {
  local tenths=$(($1 * 10))
  shift
  while ! "$@" >/dev/null 2>&1; do
    tenths=$((tenths - 1))
    [ $tenths -gt 0 ] || return 1
    sleep 0.1
  done
}
viewable() { xwininfo -id "$1" | grep -q "Map State: IsViewable"; }
framed() { xprop -id "$1" _NET_FRAME_EXTENTS | grep -q "="; }
