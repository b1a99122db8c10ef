#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test headless. Benchmarks are not built here
# (see bench/README.md). Exit status: ctest's.
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
"$root/dev/install-deps.sh"
"$root/dev/build.sh" "$root/build" -DC3_BUILD_TESTS=ON -DC3_BUILD_BENCH=OFF
export QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy
cd "$root/build"
ctest --output-on-failure --no-label-summary -j "$(nproc)" </dev/null
