#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Kavio need.
# Idempotent and non-interactive: only missing packages are fetched, and the
# package lists are refreshed only when something is missing.
set -euo pipefail

PACKAGES=(
  # toolchain
  build-essential cmake ninja-build ccache pkg-config lld
  # application
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev qcoro-qt6-dev
  # Qt's own texts (standard buttons, text field menus) in the interface languages
  qt6-translations-l10n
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
  # the web discovery pages (a library loaded on demand; kavio-player never links it)
  qt6-webengine-dev qt6-webchannel-dev
  # ZIP export of the lyrics cache
  libzip-dev
  # the AI API key in the Secret Service; a keyring daemon for its tests
  libsecret-1-dev gnome-keyring
  # fonts: seven-segment display font
  fonts-dseg
  # fonts: the stage's rounded lettering, with CJK beside it
  fonts-quicksand fonts-noto-cjk
  # lyric share cards: Noto Sans and Serif (Latin, Arabic, Hebrew), QR codes; zbar reads them back in tests
  fonts-noto-core libqrencode-dev libzbar-dev
  # the shell: symbolic icons, window placement on X11, the desktop entry
  adwaita-icon-theme libxcb1-dev libxcb-ewmh-dev libxcb-icccm4-dev desktop-file-utils
  # tests and benchmarks
  googletest libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev zlib1g-dev
  xvfb xauth dbus dbus-x11 time
  # real windows under a window manager, a tray, screenshots
  openbox xdotool x11-utils trayer imagemagick
  # a sound server with a null sink for the output-device tests
  pulseaudio pulseaudio-utils
  # speech fixtures for the time-stretch tests; a real MPRIS client
  espeak-ng playerctl
  # the DJ voice: espeak-ng as a library
  libespeak-ng-dev
  # locale sources: tests build a German locale to check number formats
  locales
  # video: H.264 for the video and HLS fixtures, MP3 and the rest at run time
  gstreamer1.0-plugins-ugly
  # on-device speech: PocketSphinx with its US English model; the speech
  # tests write a tiny model with python3-onnx; openssl checks the optional
  # runtime's tarballs
  libpocketsphinx-dev pocketsphinx-en-us pocketsphinx python3-onnx python3-numpy openssl
  # study text: language detection, Japanese words and readings, lemmas
  # (WordNet for English, Hunspell for the study languages), inline Markdown
  libcld2-dev mecab libmecab-dev mecab-ipadic-utf8 libhunspell-dev
  hunspell-en-us hunspell-de-de hunspell-fr hunspell-es hunspell-ko wordnet-dev wordnet-base
  libcmark-gfm-dev libcmark-gfm-extensions-dev
)
# npm fetches the optional speech runtime; Debian's only when none is on PATH
# (another nodejs's npm conflicts with it).
if ! command -v npm >/dev/null 2>&1; then
  PACKAGES+=(npm)
fi

# Only for `make fuzz` (install-deps.sh --fuzz): clang with libFuzzer and the
# sanitizer runtimes.
FUZZ_PACKAGES=(clang libclang-rt-14-dev libfuzzer-14-dev)
if [ "${1:-}" = "--fuzz" ]; then
  PACKAGES+=("${FUZZ_PACKAGES[@]}")
fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

fetch_speech_runtime() {
  bash "$(dirname "${BASH_SOURCE[0]}")/fetch-speech-runtime.sh" "${BUILD_DIR:-$(dirname "${BASH_SOURCE[0]}")/../build}"
}

if [ ${#missing[@]} -eq 0 ]; then
  fetch_speech_runtime
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fetch_speech_runtime
