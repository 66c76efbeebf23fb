#!/usr/bin/env bash
# Installs the Debian packages a set (build, run, test) needs, and only when
# something is missing. Usage: scripts/deps.sh build|run|test|package
set -euo pipefail

BUILD_PKGS="cmake ninja-build g++ lld pkg-config qt6-base-dev qt6-multimedia-dev libgl-dev
  libespeak-ng-dev espeak-ng-data libspeechd-dev libxcb1-dev libx11-dev
  libzip-dev libsndfile1-dev libmp3lame-dev libopus-dev libogg-dev
  libavformat-dev libavcodec-dev libavutil-dev libpulse-dev libpoppler-qt6-dev fonts-liberation fonts-dejavu-core"
RUN_PKGS="$BUILD_PKGS espeak-ng speech-dispatcher speech-dispatcher-espeak-ng
  pulseaudio-utils abiword qt6-qpa-plugins qt6-translations-l10n"
PACKAGE_PKGS="$BUILD_PKGS dpkg-dev"
TEST_PKGS="$RUN_PKGS pulseaudio xvfb xdotool sox imagemagick clang libclang-rt-14-dev
  libqt6multimedia6 procps pandoc dpkg-dev file desktop-file-utils appstream
  playerctl dbus ffmpeg flac at-spi2-core python3-pyatspi orca groff qpdf poppler-utils"

case "${1:-build}" in
  build) want=$BUILD_PKGS ;;
  run) want=$RUN_PKGS ;;
  test) want=$TEST_PKGS ;;
  package) want=$PACKAGE_PKGS ;;
  *) echo "usage: $0 build|run|test|package" >&2; exit 2 ;;
esac

missing=()
for p in $want; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get -o DPkg::Lock::Timeout=600 update -q
$SUDO apt-get -o DPkg::Lock::Timeout=600 install -y -q --no-install-recommends "${missing[@]}"
