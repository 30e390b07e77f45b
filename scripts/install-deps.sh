#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the tools need.
# Targets Debian 12 "bookworm" (amd64): the names and versions below are that release's (FFmpeg
# 5.1, clang 14, ISA-L 2.30, GStreamer 1.22). Another release gets a warning and the same names are tried.
# Quick when everything is present: dpkg is asked first, apt-get runs only for what is missing.
set -euo pipefail

if ! grep -qs '^VERSION_CODENAME=bookworm' /etc/os-release; then
  echo "install-deps: written for Debian 12 (bookworm); this machine is $(. /etc/os-release 2>/dev/null; echo "${PRETTY_NAME:-unknown}"), trying anyway" >&2
fi

PKGS=(
  build-essential cmake ninja-build pkg-config clang-format
  libavcodec-dev libavformat-dev libavutil-dev libswscale-dev libswresample-dev ffmpeg
  libopencore-amrnb-dev
  libssl-dev zlib1g-dev libisal-dev
  nlohmann-json3-dev
  libfreetype-dev libfontconfig-dev fonts-wqy-zenhei
  libasound2-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev libgstrtspserver-1.0-dev
  gstreamer1.0-rtsp gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad
  gstreamer1.0-plugins-ugly gstreamer1.0-libav gstreamer1.0-tools
  x264 x265 vlc-bin vlc-plugin-base
)

missing=()
for p in "${PKGS[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "install-deps: installing ${missing[*]}"
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
# a machine that never fetched the package lists has none of them yet
if ! ls /var/lib/apt/lists/*_Packages* >/dev/null 2>&1; then
  $SUDO apt-get update -q
fi
if ! $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"; then
  # stale lists: fetch them once and try again
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
