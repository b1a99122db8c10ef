#!/usr/bin/env bash
# Builds with a sanitizer in a folder of its own and runs tests there; CI runs both kinds.
# Usage: dev/sanitizers.sh asan|tsan [BUILD_DIR]
#   asan  AddressSanitizer + UndefinedBehaviorSanitizer (any UB aborts), every test (build-asan/)
#   tsan  ThreadSanitizer, the tests whose code runs on several threads: the audio layer, the
#         player, the live player and the sound server, and a soak run of the live path
#         (build-tsan/, without the Qt program)
# The benchmarks are not built: they measure speed, which a sanitizer changes. Every process's
# sanitizer report goes to BUILD_DIR/sanitizer-reports/ (a program a test starts may have its
# stderr read by the test), and any report fails the run as a failed test does. On a failure the
# last lines printed are ctest's summary and the first reports. Exit status: 0, or 1 on a failure.
set -euo pipefail
[ $# -ge 1 ] || { sed -n '3,11p' "$0" >&2; exit 2; }
kind=$1
root=$(cd "$(dirname "$0")/.." && pwd)
build=${2:-$root/build-$kind}
reports=$build/sanitizer-reports

case "$kind" in
  asan)
    options=(-DC3_ASAN=ON)
    # Every test program, and the install check's programs too.
    selections=("-j $(nproc)")
    ;;
  tsan)
    # The Qt program is left out: Qt is not built for the thread sanitizer, whose reports about
    # Qt's own threads would be noise. The live path it plays through is the one tested here.
    options=(-DC3_TSAN=ON -DC3_BUILD_UI=OFF)
    export C3_BUILD_TARGETS="c3_audio_tests c3_player_tests c3_render_tests c3_sound_server_tests
                             c3_engine_live"
    # ctest arguments, one run each. The tests that play in real time on a sound server or the
    # output run one at a time: slowed by the sanitizer, they missed their timing (ticks, lag,
    # gaps) when two ran side by side on a loaded machine.
    selections=("-j $(nproc) -L ^(c3_audio_tests|c3_player_tests)$"
                "-j 1 -L ^c3_sound_server_tests$"
                "-j 1 -L ^c3_render_tests$ -R ^LivePlayer\.")
    ;;
  *) sed -n '3,11p' "$0" >&2; exit 2 ;;
esac

"$root/dev/build.sh" "$build" -DC3_BUILD_TESTS=ON -DC3_BUILD_BENCH=OFF "${options[@]}"

rm -rf "$reports"
mkdir -p "$reports"
# log_path sends each report to a file of its own (report.PID); UBSan keeps a stack trace.
export ASAN_OPTIONS="log_path=$reports/report"
export UBSAN_OPTIONS="log_path=$reports/report:print_stacktrace=1"
export TSAN_OPTIONS="log_path=$reports/report:second_deadlock_stack=1"
export QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy
log=$build/ctest.log
: >"$log"
failed=0
cd "$build"
for selection in "${selections[@]}"; do
  # shellcheck disable=SC2086 # a selection is several ctest arguments
  # Slowed by the sanitizer, a test that waits on a real sound server may still miss its bound
  # on a busy machine: such a failure is tried again, up to three times in all. A sanitizer's
  # report fails the run whichever try wrote it.
  ctest --output-on-failure --no-label-summary --no-tests=error --repeat until-pass:3 $selection \
    </dev/null >>"$log" 2>&1 || failed=1
done
if [ "$kind" = tsan ]; then
  # Half a minute of the live path's soak run beside them (loops wrapping, voices ending).
  if ! tests/engine/c3_engine_live 30 </dev/null >"$build/engine-live.log" 2>&1; then
    printf '\n== c3_engine_live 30 failed\n'
    tail -n 20 "$build/engine-live.log"
    failed=1
  fi
fi

# Every process that used a suppression writes its count there too; a report is one that found
# something.
mapfile -t reported < <(grep -l -E 'ERROR: |WARNING: ThreadSanitizer|runtime error' \
  "$reports"/* 2>/dev/null || true)
if [ "$failed" -ne 0 ] || [ ${#reported[@]} -ne 0 ]; then
  printf '\n== ctest (the whole log: %s)\n' "$log"
  grep -E -A 30 'tests passed' "$log" || tail -n 30 "$log"
  # The reports last, where a CI log's tail shows them; the first three are enough to start from.
  for report in "${reported[@]:0:3}"; do
    printf '\n== %s\n' "$report"
    head -n 100 "$report"
  done
  echo "the $kind run failed (${#reported[@]} sanitizer reports in $reports)" >&2
  exit 1
fi
grep -E 'tests passed' "$log" | sed "s/^/$kind: /"
