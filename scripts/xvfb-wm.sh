#!/usr/bin/env bash
# Runs a command under a virtual display of 1280x1024x24 (VLAW_SCREEN sets
# another, e.g. 2560x2048x24 for pictures at twice the scale) with the
# openbox window manager, so windows are placed, raised, focused and
# maximised as on a desktop. Without openbox the command runs on the bare
# display.
#   scripts/xvfb-wm.sh COMMAND [ARGS...]
set -uo pipefail

if [ "${1:-}" != "--inside" ]; then
  exec xvfb-run -a -s "-screen 0 ${VLAW_SCREEN:-1280x1024x24}" bash "$0" --inside "$@"
fi
shift

wm=
if command -v openbox >/dev/null 2>&1; then
  openbox --sm-disable >/dev/null 2>&1 &
  wm=$!
  # Ready when the root window names the manager's check window (at most 5 s).
  for _ in $(seq 50); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.1
  done
fi
"$@"
status=$?
if [ -n "$wm" ]; then
  kill "$wm" 2>/dev/null
  wait "$wm" 2>/dev/null
fi
exit $status
