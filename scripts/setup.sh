#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing Snapora need.
# Quiet and quick when everything is already there.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  libcairo2-dev libpango1.0-dev fonts-dejavu-core
  libsdl2-dev libturbojpeg0-dev libjpeg62-turbo-dev libpng-dev libexif-dev libzimg-dev
  nlohmann-json3-dev libcurl4-openssl-dev
  libpipewire-0.3-dev libspa-0.2-dev libyuv-dev
  pipewire pipewire-bin wireplumber pipewire-v4l2 dbus
  gstreamer1.0-pipewire gstreamer1.0-tools gstreamer1.0-plugins-base gstreamer1.0-plugins-good
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev gstreamer1.0-plugins-base-apps
  gstreamer1.0-plugins-ugly gstreamer1.0-plugins-bad gstreamer1.0-libav
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xdotool python3-aiosmtpd valgrind
  libglib2.0-dev libx11-dev xclip wl-clipboard
  desktop-file-utils appstream man-db dpkg-dev
  clang-14 libclang-rt-14-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  sudo="sudo"
fi
echo "setup: installing ${missing[*]}" >&2
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
