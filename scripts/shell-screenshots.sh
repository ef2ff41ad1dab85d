#!/usr/bin/env bash
# Starts Kavio in a virtual 1280x800 X display with the openbox window manager
# and saves screenshots of the whole screen in a light and a dark theme:
#   scripts/shell-screenshots.sh <kavio executable> <output folder> [drawer section]
set -euo pipefail
KAVIO=${1:?kavio executable}
OUT=${2:?output folder}
SECTION=${3:-playlist}
mkdir -p "$OUT"
DISPLAY_NUMBER=${DISPLAY_NUMBER:-97}
export DISPLAY=:$DISPLAY_NUMBER
Xvfb "$DISPLAY" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
XVFB=$!
trap 'kill $XVFB 2>/dev/null || true' EXIT
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
openbox >/dev/null 2>&1 &
OPENBOX=$!
trap 'kill $OPENBOX $XVFB 2>/dev/null || true' EXIT
sleep 0.5
for theme in examDesk classicGreen; do
  HOME_DIR=$(mktemp -d)
  mkdir -p "$HOME_DIR/config/Corvanel"
  cat > "$HOME_DIR/config/Corvanel/Corvanel.conf" <<CONF
[General]
selectedAppThemeID=$theme
themeColor=$( [ "$theme" = examDesk ] && echo "#2F6FED" || echo "#6BCB77")
libraryPlacementMigrated=true
libraryDrawerSection=$SECTION
libraryDetachedSections=lyrics
CONF
  XDG_CONFIG_HOME=$HOME_DIR/config XDG_DATA_HOME=$HOME_DIR/data XDG_CACHE_HOME=$HOME_DIR/cache \
    XDG_RUNTIME_DIR=$HOME_DIR QT_QPA_PLATFORM=xcb "$KAVIO" >"$OUT/kavio-$theme.log" 2>&1 &
  PID=$!
  # Until the window is mapped (slow on a loaded machine), then a moment to paint.
  timeout 60 xdotool search --sync --onlyvisible --pid "$PID" >/dev/null 2>&1 || true
  sleep 2
  import -window root "$OUT/shell-$theme.png"
  kill "$PID" 2>/dev/null || true
  wait "$PID" 2>/dev/null || true
  rm -rf "$HOME_DIR"
done
