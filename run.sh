#!/usr/bin/env bash
# Installs what is missing, builds the player, and starts it in the current folder (config.ini
# lives there). Arguments are passed to the player.
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
"$root/dev/install-deps.sh"
C3_BUILD_TARGETS="corvane3-player corvane3-make-demo-data corvane3-render" \
  "$root/dev/build.sh" "$root/build" -DC3_BUILD_BENCH=OFF
# Without a valid data folder in ./config.ini, play the demo data set: made once into demo-data/
# and named in ./config.ini (about a minute, with a progress line on the terminal). A configured
# game folder is left as it is.
"$root/build/tools/demodata/corvane3-make-demo-data" --config ./config.ini "$root/demo-data" || true
exec "$root/build/app/corvane3-player" "$@"
