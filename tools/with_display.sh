#!/usr/bin/env bash
# Runs a command with X displays: the current one, or private Xvfb servers
# started for the command and stopped after it. KZV_DISPLAY_COUNT servers are
# started (default 1); their names are in KZV_TEST_DISPLAYS, so that test
# processes running side by side each take one for themselves, and DISPLAY
# names the first.
set -u
# Mesa draws in software, so pictures match on every machine.
export LIBGL_ALWAYS_SOFTWARE=1
if [ -n "${DISPLAY:-}" ] || ! command -v Xvfb >/dev/null 2>&1; then
  exec "$@"
fi
count=${KZV_DISPLAY_COUNT:-1}
displays=()
pids=()
trap 'kill "${pids[@]}" 2>/dev/null; wait "${pids[@]}" 2>/dev/null' EXIT
# Whether the server started as <pid> holds display <n>: its lock file names
# it and its socket is there. Two runs of this script started together both
# find a number free and both start a server on it; the second server finds
# the first one's lock and ends, and its run must not take that display (the
# first run stops the server at its end, under the second run's tests).
holds_display() {
  local n=$1 pid=$2
  for _ in $(seq 1 100); do
    if [ -e "/tmp/.X11-unix/X$n" ] && [ "$(tr -d ' \n' < "/tmp/.X$n-lock" 2>/dev/null)" = "$pid" ]; then
      return 0
    fi
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}
for n in $(seq 90 200); do
  [ "${#displays[@]}" -ge "$count" ] && break
  [ -e "/tmp/.X${n}-lock" ] && continue
  # -noreset: a server that resets when its last client leaves (about a
  # fifth of a second each time here) refuses or cuts a client that connects
  # meanwhile, as a test that closes its window and opens the next at once
  # does; cut, the test dies of SIGPIPE.
  Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp -noreset >/dev/null 2>&1 &
  pid=$!
  if holds_display "$n" "$pid"; then
    pids+=("$pid")
    displays+=(":$n")
  else
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  fi
done
if [ "${#displays[@]}" -eq 0 ]; then
  echo "with_display.sh: no Xvfb server could be started" >&2
  exit 1
fi
export KZV_TEST_DISPLAYS="${displays[*]}"
DISPLAY="${displays[0]}" "$@"
