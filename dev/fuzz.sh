#!/usr/bin/env bash
# Builds one libFuzzer target with clang in build-fuzz/ and runs it.
# Usage: dev/fuzz.sh TARGET SECONDS [libFuzzer options...]   e.g. dev/fuzz.sh config_ini 300
# TARGET is a name from fuzz/CMakeLists.txt (fuzz_TARGET). The run starts from the checked-in
# seeds in fuzz/corpus/TARGET/ (with the tokens of fuzz/TARGET.dict when there is one) and keeps
# what it learns in build-fuzz/corpus/TARGET/; a crash is written to build-fuzz/artifacts/TARGET/
# and makes the script fail.
set -euo pipefail
[ $# -ge 2 ] || { sed -n '3,7p' "$0" >&2; exit 2; }
target=$1 seconds=$2
shift 2
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-fuzz

# clang and its libFuzzer runtime are needed here only, so the normal build stays without them.
"$root/dev/install-deps.sh" fuzz

launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
generator=()
if [ ! -f "$build/CMakeCache.txt" ] && command -v ninja >/dev/null; then generator=(-G Ninja); fi
export CCACHE_NOHASHDIR=1 CCACHE_BASEDIR="$root"
CC=clang CXX=clang++ cmake -S "$root" -B "$build" "${generator[@]}" "${launcher[@]}" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DC3_FUZZ=ON -DC3_WERROR=ON \
  -DC3_BUILD_UI=OFF -DC3_BUILD_TESTS=OFF -DC3_BUILD_BENCH=OFF >/dev/null
seeds_program=fuzz_${target}_seeds
targets=(--target "fuzz_$target")
grep -q "add_executable($seeds_program " "$root/fuzz/CMakeLists.txt" && targets+=(--target "$seeds_program")
cmake --build "$build" -j "$(nproc)" "${targets[@]}"

corpus=$build/corpus/$target
artifacts=$build/artifacts/$target
mkdir -p "$corpus" "$artifacts"
seeds=() dict=()
[ -d "$root/fuzz/corpus/$target" ] && seeds=("$root/fuzz/corpus/$target")
# A target whose seeds are made by a program (tiny audio files) gets them written afresh.
if [ -x "$build/fuzz/$seeds_program" ]; then
  rm -rf "$build/seeds/$target"
  "$build/fuzz/$seeds_program" "$build/seeds/$target"
  seeds+=("$build/seeds/$target")
fi
[ -f "$root/fuzz/$target.dict" ] && dict=(-dict="$root/fuzz/$target.dict")
exec "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -artifact_prefix="$artifacts/" \
  -print_final_stats=1 -rss_limit_mb=2048 -timeout=30 "${dict[@]}" "$@" "$corpus" "${seeds[@]}"
