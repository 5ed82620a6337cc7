#!/usr/bin/env bash
# Installs the Debian packages that building and testing need, when missing.
# As root it runs apt-get; otherwise it prints the one command to run.
set -euo pipefail
PKGS=(
  build-essential cmake ninja-build pkg-config git
  qtbase5-dev qtbase5-dev-tools libqt5opengl5-dev qttools5-dev-tools
  libgtest-dev libgmock-dev libbenchmark-dev
  libasound2-dev alsa-utils libflac++-dev libflac-dev libogg-dev
  fonts-ipafont-gothic xvfb xauth
  ffmpeg mediainfo sndfile-programs flac sox
  python3 python3-mutagen python3-numpy python3-scipy
  valgrind
)
missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -eq 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
else
  echo "Missing packages. Run:"
  echo "  sudo apt-get install -y ${missing[*]}"
  exit 1
fi
