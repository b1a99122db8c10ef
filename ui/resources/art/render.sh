#!/usr/bin/env bash
# Renders the application icons and the about window's picture from corvane3-player.svg.
# Needs rsvg-convert (Debian package librsvg2-bin). Run it after changing the drawing and commit
# the PNG files it writes.
set -euo pipefail
cd "$(dirname "$0")"
for size in 16 32 128; do
  rsvg-convert -w "$size" -h "$size" corvane3-player.svg -o "icon-$size.png"
done
rsvg-convert -w 150 -h 150 corvane3-player.svg -o about-picture.png
