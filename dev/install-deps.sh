#!/usr/bin/env bash
# Installs every Debian package the project needs to build, test and run, when it is missing.
# mpv and ffmpeg (ffplay) are for the live benchmark, which plays them beside the player.
# With the argument "fuzz" also clang and its libFuzzer runtime, for dev/fuzz.sh only.
# Works as root or through sudo; asks nothing (CI runs it without stdin).
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config ccache clang-format clang
  qt6-base-dev libsdl2-dev libsndfile1-dev libmpg123-dev libsoxr-dev libpulse-dev libmp3lame-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  fonts-dejavu-core
  xvfb xauth x11-utils xdotool dbus librsvg2-bin appstream desktop-file-utils
  at-spi2-core python3-pyatspi
  pulseaudio pulseaudio-utils pipewire pipewire-pulse wireplumber
  scdoc man-db dpkg-dev lintian imagemagick xdotool
  mpv ffmpeg
)
if [ "${1:-}" = fuzz ]; then packages+=(clang libclang-rt-dev); fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing: ${missing[*]}"
sudo=()
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "Run as root or install sudo to install: ${missing[*]}" >&2; exit 1; }
  sudo=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
# A mirror that hiccups once should not fail the whole build.
for attempt in 1 2 3; do
  if "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq &&
     "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null; then
    exit 0
  fi
  echo "Package installation failed (attempt $attempt), retrying..." >&2
  sleep $((attempt * 5))
done
exit 1
