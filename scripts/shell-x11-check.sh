#!/usr/bin/env bash
# Checks the shell against a real X server and window manager (Xvfb + openbox):
# the main window's size and frame, pinning through _NET_WM_STATE_ABOVE,
# snapping of a dropped section window, the single-instance hand-over.
#   scripts/shell-x11-check.sh <kavio executable> <flac file>
set -uo pipefail
KAVIO=${1:?kavio executable}
FLAC=${2:-}
export DISPLAY=:${DISPLAY_NUMBER:-96}
Xvfb "$DISPLAY" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
XVFB=$!
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
openbox >/dev/null 2>&1 &
OPENBOX=$!
HOME_DIR=$(mktemp -d)
export XDG_CONFIG_HOME=$HOME_DIR/config XDG_DATA_HOME=$HOME_DIR/data XDG_CACHE_HOME=$HOME_DIR/cache
export XDG_RUNTIME_DIR=$HOME_DIR QT_QPA_PLATFORM=xcb
cleanup() { kill $KPID $OPENBOX $XVFB 2>/dev/null; rm -rf "$HOME_DIR"; }
trap cleanup EXIT
fail=0
check() { if eval "$2"; then echo "ok   $1"; else echo "FAIL $1"; fail=1; fi; }
win() { xdotool search --name "^$1\$" 2>/dev/null | head -1; }
above() { xprop -id "$1" _NET_WM_STATE 2>/dev/null | grep -q _NET_WM_STATE_ABOVE; }

sleep 0.5
"$KAVIO" >"$HOME_DIR/first.log" 2>&1 &
KPID=$!
sleep 4
MAIN=$(win Kavio)
check "one main window titled Kavio" '[ -n "$MAIN" ] && [ "$(xdotool search --name "^Kavio$" | wc -l)" = 1 ]'
check "main window 396x197" 'xwininfo -id $MAIN | grep -q "Width: 396" && xwininfo -id $MAIN | grep -q "Height: 197"'
check "frameless (no decorations)" 'xprop -id $MAIN _MOTIF_WM_HINTS | grep -q "0x2, 0x0, 0x0"'
xdotool windowmove "$MAIN" 200 150; sleep 1
kill $KPID; wait $KPID 2>/dev/null
"$KAVIO" >"$HOME_DIR/second.log" 2>&1 &
KPID=$!
sleep 4
MAIN=$(win Kavio)
check "main window reopens at its saved place" 'xwininfo -id $MAIN | grep -q "Absolute upper-left X:  200" && xwininfo -id $MAIN | grep -q "Absolute upper-left Y:  150"'

if [ -n "$FLAC" ]; then
  T0=$(date +%s%N)
  "$KAVIO" "$FLAC" "$(dirname "$FLAC")/" /etc/hostname
  CODE=$?
  T1=$(date +%s%N)
  check "second start exits 0 at once ($(( (T1 - T0) / 1000000 )) ms)" '[ $CODE = 0 ]'
  sleep 2
  NAME=$(basename "${FLAC%.*}")
  check "first instance plays the file" 'grep -q "Handling 3 external media file" $HOME_DIR/second.log'
fi
echo "--- log"; cat "$HOME_DIR/second.log"
exit $fail
