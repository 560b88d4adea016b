#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing Snapora need.
# Quiet and quick when everything is already there.
#
# Another program holding the package manager's lock (an update running in the background,
# a software centre) is waited for, up to SNAPORA_SETUP_LOCK_WAIT seconds (300), saying so;
# after that setup stops, naming the program.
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
  xvfb xdotool x11-xserver-utils python3-aiosmtpd valgrind
  libglib2.0-dev libx11-dev libwayland-dev xclip wl-clipboard xdg-utils file
  weston libdecor-0-plugin-1-cairo
  at-spi2-core python3-pyatspi gir1.2-atspi-2.0
  desktop-file-utils appstream man-db dpkg-dev lintian
  gettext locales libc-l10n po4a
  clang-14 libclang-rt-14-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

# The locks apt and dpkg take (fcntl locks, as lslocks lists them).
read -r -a locks <<<"${SNAPORA_SETUP_LOCKS:-/var/lib/dpkg/lock-frontend /var/lib/dpkg/lock /var/lib/apt/lists/lock}"
limit=${SNAPORA_SETUP_LOCK_WAIT:-300}

# The PID and name of a program holding one of the locks, or nothing.
lock_holder() {
  local pid path
  while read -r pid path; do
    for lock in "${locks[@]}"; do
      if [ "$path" = "$lock" ]; then
        echo "$pid ($(cat "/proc/$pid/comm" 2>/dev/null || echo unknown))"
        return
      fi
    done
  done < <(lslocks --noheadings --raw --output PID,PATH 2>/dev/null)
}

wait_for_lock() {
  local start=$SECONDS holder said=""
  while holder=$(lock_holder) && [ -n "$holder" ]; do
    if [ $((SECONDS - start)) -ge "$limit" ]; then
      echo "setup: gave up after ${limit} s: the package manager is still locked by $holder" >&2
      exit 1
    fi
    if [ -z "$said" ]; then
      echo "setup: waiting for $holder to finish with the package manager (up to ${limit} s)" >&2
      said=1
    fi
    sleep 1
  done
}

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  sudo="sudo"
fi
echo "setup: installing ${missing[*]}" >&2
wait_for_lock
# apt waits for dpkg's lock itself too, in case another program takes it in between.
$sudo apt-get -o DPkg::Lock::Timeout="$limit" update -qq
wait_for_lock
DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout="$limit" install -y -qq \
  --no-install-recommends "${missing[@]}" >/dev/null
