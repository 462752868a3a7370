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
for n in $(seq 90 200); do
  [ "${#displays[@]}" -ge "$count" ] && break
  [ -e "/tmp/.X${n}-lock" ] && continue
  # -noreset: a server that resets when its last client leaves (about a
  # fifth of a second each time here) refuses or cuts a client that connects
  # meanwhile, as a test that closes its window and opens the next at once
  # does; cut, the test dies of SIGPIPE.
  Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp -noreset >/dev/null 2>&1 &
  pids+=($!)
  displays+=(":$n")
done
for display in "${displays[@]}"; do
  for _ in $(seq 1 50); do
    [ -e "/tmp/.X11-unix/X${display#:}" ] && break
    sleep 0.1
  done
done
export KZV_TEST_DISPLAYS="${displays[*]}"
DISPLAY="${displays[0]}" "$@"
