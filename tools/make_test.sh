#!/usr/bin/env bash
# The phases of `make test`, run by the Makefile with its settings in the
# environment (see its test target).
#
# The tests of a tree leave a part of the processor unused: programs wait for
# their next frame, a peer's packet or a time-out, and the last long tests run
# on one core while the other has nothing left. So what a later phase needs is
# made beside the phase before it, at the lowest priority (nice 19): it takes
# only the processor time the foreground leaves, and the tests lose next to
# none of theirs.
#
#   foreground          beside it, one after another
#   build-gcc           build-sanitizer, build-tsan, fuzz-seeds (nice 19)
#   tests-gcc           (the same, until done)
#   tests-sanitizer     tests-tsan, fuzz-run
#
# The tests of the TSan tree and the fuzz targets keep the normal priority:
# their waits and each fuzz input have time-outs of their own
# (tools/fuzz_run.sh), which a starved process could reach.
#
# Each phase's line in the table keeps its own wall and processor seconds;
# "elapsed" is the whole run's wall time. What the background phases print
# goes to $BUILD/background_phases.log, shown when one of them fails.
set -u

: "${PHASES:?}" "${BUILD:?}" "${ASAN_BUILD:?}" "${TSAN_BUILD:?}" "${JOBS:?}"
: "${TEST_SLOTS:?}" "${TEST_DISPLAYS:?}" "${ASAN_TEST_SLOTS:?}" "${ASAN_TEST_DISPLAYS:?}" "${FUZZ_TEST_SECONDS:?}" "${GCC_TIMES:?}" "${ASAN_TIMES:?}"
: "${ASAN_TEST_ENV:?}" "${ASAN_TEST_OPTIONS:?}"
MAKE=${MAKE:-make}

phase() { tools/make_phase.sh "$PHASES" "$@"; }
background_log=$BUILD/background_phases.log
background=""

# A process and all its descendants, deepest first.
process_tree() {
  local child
  for child in $(pgrep -P "$1"); do
    process_tree "$child"
  done
  echo "$1"
}

# Ends the background phases still running (the run failed in front), with
# every build or test process they started.
stop_background() {
  if [ -n "$background" ] && kill -0 "$background" 2>/dev/null; then
    kill -TERM $(process_tree "$background") 2>/dev/null
    wait "$background" 2>/dev/null
  fi
  background=""
}

# Waits for the background phases; on their failure shows what they printed.
join_background() {
  local rc=0
  if [ -n "$background" ]; then
    wait "$background" || rc=$?
    background=""
  fi
  if [ $rc -ne 0 ]; then
    echo "A background phase failed; its output ($background_log):"
    tail -n 200 "$background_log"
    tools/make_phase.sh --table "$PHASES"
  fi
  return $rc
}

# A foreground phase that fails has printed the table itself.
fail() {
  local rc=$1
  stop_background
  exit "$rc"
}

seed_test_costs() {
  mkdir -p "$1/Testing/Temporary"
  [ -f "$1/Testing/Temporary/CTestCostData.txt" ] || cp "tools/test_costs/$2.txt" "$1/Testing/Temporary/CTestCostData.txt"
}

start=$(date +%s.%N)
: > "$background_log"

phase packages $MAKE --no-print-directory deps || fail $?

(
  phase build-sanitizer nice -n 19 $MAKE --no-print-directory build-asan &&
    phase build-tsan nice -n 19 $MAKE --no-print-directory build-tsan &&
    phase fuzz-seeds nice -n 19 $MAKE --no-print-directory fuzz-seeds
) >> "$background_log" 2>&1 &
background=$!

phase build-gcc $MAKE --no-print-directory build || fail $?
seed_test_costs "$BUILD" release
phase tests-gcc env KZV_TEST_TIMES="$GCC_TIMES" KZV_DISPLAY_COUNT="$TEST_DISPLAYS" \
  tools/with_display.sh ctest --test-dir "$BUILD" --output-on-failure -j "$TEST_SLOTS" || fail $?
join_background || fail $?

(
  phase tests-tsan ctest --test-dir "$TSAN_BUILD" --output-on-failure -j "$JOBS" &&
    phase fuzz-run tools/fuzz_run.sh "$ASAN_BUILD" "$FUZZ_TEST_SECONDS" "$JOBS"
) >> "$background_log" 2>&1 &
background=$!

seed_test_costs "$ASAN_BUILD" sanitized
phase tests-sanitizer env $ASAN_TEST_ENV ASAN_OPTIONS="$ASAN_TEST_OPTIONS" UBSAN_OPTIONS=print_stacktrace=1 \
  LSAN_OPTIONS=suppressions="$PWD/tools/lsan.supp" KZV_TEST_TIMES="$ASAN_TIMES" KZV_DISPLAY_COUNT="$ASAN_TEST_DISPLAYS" \
  tools/with_display.sh ctest --test-dir "$ASAN_BUILD" --output-on-failure -j "$ASAN_TEST_SLOTS" || fail $?
join_background || fail $?

echo "elapsed $(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { printf "%.0f", b - a }')" >> "$PHASES"
