#!/usr/bin/env bash
# Checks the video in the stage section against a real X server, window
# manager and sound server (Xvfb + openbox + a private PulseAudio with two
# null sinks): the picture in the drawer, pause, the stage window's aspect,
# full screen, picture in picture above the others, and the route menu.
#   scripts/video-x11-check.sh <kavio executable> [screenshot folder]
set -uo pipefail
KAVIO=${1:?kavio executable}
SHOTS=${2:-}
export DISPLAY=:${DISPLAY_NUMBER:-95}
HOME_DIR=$(mktemp -d)
export XDG_CONFIG_HOME=$HOME_DIR/config XDG_DATA_HOME=$HOME_DIR/data XDG_CACHE_HOME=$HOME_DIR/cache
export XDG_RUNTIME_DIR=$HOME_DIR QT_QPA_PLATFORM=xcb
KPID= PULSE= OPENBOX= XVFB=
cleanup() { kill $KPID $PULSE $OPENBOX $XVFB 2>/dev/null; wait 2>/dev/null; rm -rf "$HOME_DIR"; }
trap cleanup EXIT
fail=0
check() { if eval "$2"; then echo "ok   $1"; else echo "FAIL $1"; fail=1; fi; }
shot() { import -window root "$HOME_DIR/$1.png"; [ -n "$SHOTS" ] && cp "$HOME_DIR/$1.png" "$SHOTS/" ; true; }
# Distinct colours in a region of a screenshot.
colours() { convert "$HOME_DIR/$1.png" -crop "$2" +repage -unique-colors txt:- | tail -n +2 | wc -l; }
same() { [ "$(compare -metric AE -crop "$3" "$HOME_DIR/$1.png" "$HOME_DIR/$2.png" null: 2>&1 | cut -d' ' -f1)" = 0 ]; }

Xvfb "$DISPLAY" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
XVFB=$!
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
openbox >/dev/null 2>&1 &
OPENBOX=$!
mkdir -p "$HOME_DIR/pulse"
HOME=$HOME_DIR pulseaudio -n --daemonize=no --exit-idle-time=-1 --disable-shm=yes --use-pid-file=no \
  --log-level=error -L "module-native-protocol-unix socket=$HOME_DIR/pulse/native auth-anonymous=1" \
  -L "module-null-sink sink_name=one sink_properties=device.description=One" \
  -L "module-null-sink sink_name=two sink_properties=device.description=Two" >/dev/null 2>&1 &
PULSE=$!
export PULSE_SERVER=unix:$HOME_DIR/pulse/native
for _ in $(seq 50); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done

# Colour bars scrolling sideways (each frame differs) with a quiet tone, in
# H.264 and AAC (avenc_mpeg4 through mp4mux gives frames without times here,
# which play out in a fraction of a second).
CLIP=$HOME_DIR/clip.mp4
SOUND_CLIP=$CLIP
gst-launch-1.0 -q -e videotestsrc num-buffers=900 pattern=smpte horizontal-speed=4 ! \
  video/x-raw,width=640,height=360,framerate=30/1 ! videoconvert ! openh264enc ! h264parse ! queue ! mp4mux name=m ! \
  filesink location="$SOUND_CLIP" audiotestsrc num-buffers=1300 volume=0.1 ! audio/x-raw,rate=44100,channels=2 ! \
  audioconvert ! avenc_aac ! aacparse ! queue ! m. >/dev/null 2>&1
check "clip made" '[ -s "$CLIP" ]'

mkdir -p "$XDG_CONFIG_HOME/Corvanel"
cat > "$XDG_CONFIG_HOME/Corvanel/Corvanel.conf" <<CONF
[General]
libraryPlacementMigrated=true
libraryDrawerSection=playlist
CONF
start() { "$KAVIO" "$@" >>"$HOME_DIR/kavio.log" 2>&1 & KPID=$!; sleep 6; }
win() { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1; }
geometry() { [ -n "$1" ] || { echo 0 0 0 0; return; }; xwininfo -id "$1" | awk '/Absolute upper-left X/{x=$4}/Absolute upper-left Y/{y=$4}/Width/{w=$2}/Height/{h=$2}END{print x, y, w, h}'; }

sleep 0.5
start "$CLIP"
MAIN=$(win Kavio)
read -r MX MY MW MH < <(geometry "$MAIN")
check "the first video opens the drawer" '[ "$MH" -gt 300 ]'
# The drawer below the 197 px player area, inside its borders.
DRAWER="$((MW - 40))x$((MH - 197 - 80))+$((MX + 20))+$((MY + 197 + 40))"
shot drawer
check "the drawer shows the colour bars" '[ "$(colours drawer "$DRAWER")" -gt 6 ]'
sleep 1; shot drawer2
check "playing paints new frames" '! same drawer drawer2 "$DRAWER"'
playerctl -p kavio pause 2>/dev/null || xdotool key --window "$MAIN" space
sleep 1.5; shot paused1; sleep 1.5; shot paused2
check "pause stops painting" 'same paused1 paused2 "$DRAWER"'
playerctl -p kavio play 2>/dev/null || xdotool key --window "$MAIN" space
kill $KPID; wait $KPID 2>/dev/null

# The stage in its own window takes the picture's shape, 26 px taller.
sed -i 's/^libraryDrawerSection=.*/libraryDrawerSection=/' "$XDG_CONFIG_HOME/Corvanel/Corvanel.conf"
echo "libraryDetachedSections=stage" >> "$XDG_CONFIG_HOME/Corvanel/Corvanel.conf"
start "$SOUND_CLIP"
STAGE=$(xdotool search --onlyvisible --name "Performance Stage" 2>/dev/null | head -1)
[ -z "$STAGE" ] && STAGE=$(xdotool search --onlyvisible --pid $KPID 2>/dev/null | tail -1)
check "the stage window exists" '[ -n "$STAGE" ]'
check "the stage window keeps 640:386" 'xprop -id "$STAGE" WM_NORMAL_HINTS | grep -q "minimum aspect ratio: 640/386"'
read -r SX SY SW SH < <(geometry "$STAGE")
shot stage-window
# Controls: the bar's last buttons from the right, full screen, picture in
# picture, route picker, 28 px wide, 8 apart, 12 from the edge.
BAR_Y=$((SY + SH - 24))
xdotool mousemove $((SX + SW / 2)) $((SY + SH / 2)); sleep 0.3
xdotool mousemove $((SX + SW - 12 - 14)) $BAR_Y click 1; sleep 2
check "full screen" 'xprop -id "$STAGE" _NET_WM_STATE | grep -q FULLSCREEN'
shot fullscreen
xdotool mousemove 640 400; sleep 0.3
xdotool mousemove $((1280 - 12 - 14)) $((800 - 24)) click 1; sleep 2
check "back from full screen" '! xprop -id "$STAGE" _NET_WM_STATE | grep -q FULLSCREEN'
read -r SX SY SW SH < <(geometry "$STAGE")
BAR_Y=$((SY + SH - 24))
xdotool mousemove $((SX + SW / 2)) $((SY + SH / 2)); sleep 0.3
xdotool mousemove $((SX + SW - 12 - 14 - 36)) $BAR_Y click 1; sleep 2
PIP=$(xdotool search --onlyvisible --pid $KPID 2>/dev/null | while read -r w; do
  read -r _ _ ww _ < <(geometry "$w"); [ "$ww" = 320 ] && echo "$w"; done | head -1)
check "picture in picture opens" '[ -n "$PIP" ]'
check "picture in picture is above" 'xprop -id "$PIP" _NET_WM_STATE | grep -q ABOVE'
read -r PX PY PW PH < <(geometry "$PIP")
PICTURE="$((PW - 20))x$((PH - 20))+$((PX + 10))+$((PY + 10))"
xdotool search --onlyvisible --name "Performance Stage" windowclose 2>/dev/null || xdotool windowclose "$STAGE"
sleep 1; shot pip1; sleep 1; shot pip2
check "the picture plays on with the section gone" '! same pip1 pip2 "$PICTURE"'
xdotool mousemove $((PX + PW - 20)) $((PY + 20)); sleep 0.3; xdotool click 1; sleep 1
check "its close button ends it" '! xwininfo -id "$PIP" >/dev/null 2>&1 || ! xwininfo -id "$PIP" | grep -q IsViewable'
kill $KPID; wait $KPID 2>/dev/null

# The route menu lists the sound server's two sinks and moves the stream.
sed -i '/^libraryDetachedSections=/d; /^libraryDrawerSection=/d' "$XDG_CONFIG_HOME/Corvanel/Corvanel.conf"
printf 'libraryDrawerSection=\nlibraryDetachedSections=stage\n' >> "$XDG_CONFIG_HOME/Corvanel/Corvanel.conf"
start "$SOUND_CLIP"
STAGE=$(xdotool search --onlyvisible --name "Performance Stage" 2>/dev/null | head -1)
read -r SX SY SW SH < <(geometry "$STAGE")
xdotool mousemove $((SX + SW / 2)) $((SY + SH / 2)); sleep 0.3
BEFORE=$(xdotool search --onlyvisible --classname kavio-player 2>/dev/null | wc -l)
xdotool mousemove $((SX + SW - 12 - 14 - 72)) $((SY + SH - 24)) click 1; sleep 1
shot routes
check "the route menu opens" '[ "$(xdotool search --onlyvisible --classname kavio-player 2>/dev/null | wc -l)" -gt "$BEFORE" ]'
ONE=$(pactl list sinks short | awk '$2=="one"{print $1}')
check "the stream starts on the default sink" 'pactl list sink-inputs short | awk "{print \$2}" | grep -qx "$ONE"'
xdotool key Down Down Return 2>/dev/null; sleep 1.5
TWO=$(pactl list sinks short | awk '$2=="two"{print $1}')
check "the stream moved to Two" 'pactl list sink-inputs short | awk "{print \$2}" | grep -qx "$TWO"'
kill $KPID; wait $KPID 2>/dev/null
exit $fail
