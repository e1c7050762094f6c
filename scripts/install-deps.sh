#!/usr/bin/env bash
# Installs the Debian 12 packages Kadrino needs to build, run and test.
# Quiet and quick when everything is already there.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git dpkg-dev file debootstrap
  qt6-base-dev libgl-dev libturbojpeg0-dev libv4l-dev libudev-dev libgphoto2-dev fonts-dejavu-core
  libavformat-dev libavcodec-dev libswscale-dev libavfilter-dev
  libgtest-dev libgmock-dev libbenchmark-dev gphoto2
  clang libclang-rt-14-dev clang-tidy
  ffmpeg gstreamer1.0-tools gstreamer1.0-plugins-base gstreamer1.0-plugins-good
  xvfb xauth x11-utils xdotool xclip imagemagick strace desktop-file-utils appstream icewm fluxbox
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "Installing: ${missing[*]}"
sudo=()
[[ $(id -u) -eq 0 ]] || sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
