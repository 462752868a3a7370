#!/usr/bin/env bash
# Runs tests of a tree again and again on two pinned cores while a load
# generator keeps the same two cores busy: a process test or a journey that
# waits on its events passes every run; one that waits on the clock does not.
#
#   tools/under_load.sh <tree> <cores> <runs> <regex> [ctest options...]
#
# <tree> is build or build-asan (the sanitizer tree gets `make test`'s
# environment), <cores> a taskset list such as 2,3, <runs> how often each test
# matched by <regex> must pass in a row (CTest's --repeat until-fail: a test
# stops at its first failure). The tests take the slots `make test` gives the
# GCC tests on two cores (four per core, each test its PROCESSORS; the
# sanitizer tests get seven there), beside `stress-ng --cpu 2` on the same
# cores. CTest's summary says which tests passed all their runs.
set -u
if [ $# -lt 4 ]; then
  echo "usage: $0 <tree> <cores> <runs> <regex> [ctest options...]" >&2
  exit 2
fi
tree=$1 cores=$2 runs=$3 regex=$4
shift 4
cd "$(dirname "$0")/.."
command -v stress-ng >/dev/null || { echo "$0: stress-ng is not installed" >&2; exit 2; }

env=()
case "$tree" in
  *asan*)
    # The sanitizer tree's settings of the Makefile's test target.
    options=$(sed -n 's/^ASAN_TEST_OPTIONS := //p' Makefile)
    env=(LP_NUM_THREADS=0 "ASAN_OPTIONS=$options" UBSAN_OPTIONS=print_stacktrace=1
         "LSAN_OPTIONS=suppressions=$PWD/tools/lsan.supp")
    ;;
esac

taskset -c "$cores" stress-ng --cpu 2 --quiet &
load=$!
trap 'kill "$load" 2>/dev/null; wait "$load" 2>/dev/null' EXIT

echo "under_load: $tree, cores $cores beside stress-ng --cpu 2, $runs runs a test, tests matching '$regex'"
taskset -c "$cores" env "${env[@]}" KZV_DISPLAY_COUNT=4 tools/with_display.sh \
  ctest --test-dir "$tree" -R "$regex" -j 8 --repeat "until-fail:$runs" --output-on-failure "$@"
