#!/usr/bin/env bash
# Builds one libFuzzer target with clang (address and undefined-behaviour sanitizers) and runs it.
# Usage: dev/fuzz.sh TARGET SECONDS    e.g. dev/fuzz.sh stem 60
# The corpus grows in build-fuzz/fuzz/corpus-TARGET; crashes land in build-fuzz/fuzz/.
set -euo pipefail
[ $# -eq 2 ] || { echo "usage: $0 TARGET SECONDS" >&2; exit 2; }
target=$1 seconds=$2
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-fuzz
seeds_program=c3_fuzz_${target}_seeds
CC=clang CXX=clang++ C3_BUILD_TARGETS="c3_fuzz_$target $seeds_program" \
  "$root/dev/build.sh" "$build" -DC3_FUZZ=ON -DC3_BUILD_UI=OFF -DC3_BUILD_TESTS=OFF -DC3_BUILD_BENCH=OFF
corpus=$build/fuzz/corpus-$target seeds=$build/fuzz/seeds-$target
mkdir -p "$corpus"
if [ -x "$build/fuzz/$seeds_program" ]; then
  rm -rf "$seeds"
  "$build/fuzz/$seeds_program" "$seeds"
fi
cd "$build/fuzz"
exec "./c3_fuzz_$target" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=30 \
  "$corpus" $( [ -d "$seeds" ] && echo "$seeds" )
