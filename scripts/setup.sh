#!/usr/bin/env bash
# Installs the Debian 12 packages the project needs, only those that are missing.
#   scripts/setup.sh           what building and running the two programs needs (scripts/run.sh)
#   scripts/setup.sh --tests   that and the test, benchmark, check and packaging tools (scripts/test.sh)
set -euo pipefail
packages=(
  build-essential cmake pkg-config git ccache
  ffmpeg libavcodec-dev libavformat-dev libavutil-dev libswscale-dev libswresample-dev libavfilter-dev
  libsdl2-dev libfreetype-dev libfontconfig-dev fontconfig fonts-dejavu-core libjpeg62-turbo-dev
  qt6-base-dev libgl-dev librsvg2-bin
  nlohmann-json3-dev
)
if [ "${1:-}" = "--tests" ]; then
  packages+=(
    libgtest-dev libgmock-dev libbenchmark-dev
    fonts-dejavu-extra dbus-daemon
    valgrind
    desktop-file-utils appstream lintian man-db
    clang libclang-rt-14-dev clang-format
  )
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}" >&2
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq >&2
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}" >&2
fi
