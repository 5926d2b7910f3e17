#!/usr/bin/env bash
# Installs what building, running and testing Velotrak needs on Debian or
# Ubuntu, and only what is missing. Sourced by scripts/run and scripts/test.
set -euo pipefail

VELOTRAK_PACKAGES=(
  g++ cmake make pkg-config
  qt6-base-dev libgl-dev
  libasound2-dev jackd2 libjack-jackd2-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  fonts-liberation2 xvfb xauth
  # bench/startup_time watches the X server with Xlib
  libx11-dev
  clang libclang-rt-14-dev
  desktop-file-utils
  appstream lintian dpkg-dev man-db
  liblo-dev liblo-tools
  # scripts/test-alsa: a virtual machine with Debian's kernel, which has the
  # ALSA sequencer (its files boot the virtual machine; this machine keeps
  # the kernel it runs)
  qemu-system-x86 linux-image-amd64 busybox-static cpio kmod
  # the bridges' tests: ALSA ports exported into JACK, JACK's library on PipeWire
  a2jmidid pipewire-jack
)

velotrak_missing_packages() {
  local missing=() p
  for p in "${VELOTRAK_PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$p")
    fi
  done
  echo "${missing[@]}"
}

velotrak_install() {
  local missing
  missing=$(velotrak_missing_packages)
  [ -z "$missing" ] && return 0
  echo "Installing: $missing"
  # jackd2 asks whether to enable realtime scheduling; answer it beforehand.
  local preseed='jackd2 jackd/tweak_rt_limits boolean false'
  # INITRD=No: the kernel's own initramfs is not needed (scripts/test-alsa
  # makes a small one of its own), and making it takes a minute. Should a
  # package's configuration fail (a kernel hook for a boot loader this
  # machine does not have), it is configured once more before giving up.
  local install="env INITRD=No apt-get install -y --no-install-recommends $missing"
  local retry="env INITRD=No dpkg --configure -a"
  if [ "$(id -u)" = 0 ]; then
    echo "$preseed" | debconf-set-selections
    apt-get update
    DEBIAN_FRONTEND=noninteractive $install || DEBIAN_FRONTEND=noninteractive $retry
  elif command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
    echo "$preseed" | sudo debconf-set-selections
    sudo apt-get update
    sudo DEBIAN_FRONTEND=noninteractive $install || sudo DEBIAN_FRONTEND=noninteractive $retry
  else
    echo "Velotrak needs these packages and cannot install them without root:" >&2
    echo "  sudo sh -c \"echo '$preseed' | debconf-set-selections && apt-get update && DEBIAN_FRONTEND=noninteractive $install\"" >&2
    exit 1
  fi
}

# velotrak_build DIR [CMAKE_ARGUMENT...]: configures and builds in DIR.
velotrak_build() {
  local build_dir=$1
  shift
  cmake -S "$VELOTRAK_ROOT" -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
  cmake --build "$build_dir" -j"$(nproc)"
}

# velotrak_ctest DIR: runs every test of a build folder.
velotrak_ctest() {
  # A JACK server that was killed leaves its entry in JACK's shared registry,
  # and after eight such entries no server starts at all. With no JACK server
  # running, nothing there is in use: clear it.
  if ! pgrep -x jackd >/dev/null 2>&1 && ! pgrep -x jackdbus >/dev/null 2>&1; then
    rm -rf /dev/shm/jack-shm-registry /dev/shm/jack-[0-9]* /dev/shm/jack_sem.* /dev/shm/jack_db-* 2>/dev/null || true
  fi
  (cd "$1" && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$(nproc)")
}
