#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Kavio need.
# Idempotent and non-interactive: only missing packages are fetched, and the
# package lists are refreshed only when something is missing.
set -euo pipefail

PACKAGES=(
  # toolchain
  build-essential cmake ninja-build ccache pkg-config
  # application
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev qcoro-qt6-dev
  libsqlite3-dev sqlite3 nlohmann-json3-dev libicu-dev
  # system log (journald)
  libsystemd-dev
  # media: engine, tags, embedded timed text
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev libgstreamer-plugins-bad1.0-dev
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad
  gstreamer1.0-libav gstreamer1.0-tools libtag1-dev
  libavformat-dev libavcodec-dev libavutil-dev
  # output device and route tracking (PulseAudio or PipeWire through pipewire-pulse)
  libpulse-dev
  # fonts: seven-segment display font
  fonts-dseg
  # the shell: symbolic icons, window placement on X11, the desktop entry
  adwaita-icon-theme libxcb1-dev libxcb-ewmh-dev libxcb-icccm4-dev desktop-file-utils
  # tests and benchmarks
  googletest libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev
  xvfb xauth dbus dbus-x11 time
  # real windows under a window manager, a tray, screenshots
  openbox xdotool x11-utils trayer imagemagick
  # a sound server with a null sink for the output-device tests
  pulseaudio pulseaudio-utils
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
