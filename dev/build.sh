#!/usr/bin/env bash
# Configures and builds the project.
# Usage: dev/build.sh [BUILD_DIR] [extra cmake arguments...]
# C3_BUILD_TARGETS="a b" builds only those targets (default: everything configured).
# Examples: dev/build.sh build-asan -DC3_ASAN=ON;  dev/build.sh build-tsan -DC3_TSAN=ON
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
shift || true
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
generator=()
# The generator of an existing build folder cannot change; only a new one gets Ninja.
if [ ! -f "$build/CMakeCache.txt" ]; then
  if command -v ninja >/dev/null; then generator=(-G Ninja); fi
fi
# Paths below the source folder count as relative, so every build folder and clone shares hits.
export CCACHE_NOHASHDIR=1 CCACHE_BASEDIR="$root"
# Warnings are errors where we build; a plain cmake build (a user's, a distribution's) keeps them
# warnings. A later -DC3_WERROR=OFF among the arguments still wins.
cmake -S "$root" -B "$build" "${generator[@]}" "${launcher[@]}" -DC3_WERROR=ON "$@" >/dev/null
targets=()
for t in ${C3_BUILD_TARGETS:-}; do targets+=(--target "$t"); done
cmake --build "$build" -j "$(nproc)" "${targets[@]}"
