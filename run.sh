#!/usr/bin/env bash
# Installs what is missing, builds, and starts the player in this folder (config.ini lives here).
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
"$root/dev/install-deps.sh"
"$root/dev/build.sh" "$root/build"
exec "$root/build/app/corvane3-player" "$@"
