#!/usr/bin/env bash
# The phases of `make test`, each timed: wall seconds and the processor
# seconds of the phase's processes (user + sys of everything it started),
# then the user and the system (kernel) seconds apart, and, where
# /usr/bin/time is installed, the processes' minor page faults and the
# megabytes they wrote to files (written out, not only into the page cache).
#
#   tools/make_phase.sh <file> <name> <command...>   runs the command and
#       appends "<name> <wall> <cpu> <exit code> <user> <sys> <faults>
#       <written MB>" to <file> ("-" for what was not measured); a failing
#       phase prints the table so far before its exit code is passed on
#   tools/make_phase.sh --table <file>               prints the table
#
# The table reads lines of four words too (the file's older form).
set -u

table() {
  local file=$1
  [ -f "$file" ] || return 0
  awk '
    function word(i) { return (NF >= i && $i != "-") ? $i : "" }
    function add(total, value) { return (value == "" || total == "") ? "" : total + value }
    function show(value, format) { return (value == "") ? "-" : sprintf(format, value) }
    BEGIN {
      printf "\n%-28s %9s %9s %7s %9s %9s %12s %11s\n", "make test phase", "wall s", "cpu s", "cores",
        "user s", "sys s", "page faults", "written MB"
      user = sys = faults = written = 0
    }
    $1 == "elapsed" && NF == 2 { elapsed = $2; next }
    NF >= 4 {
      cores = ($2 > 0) ? $3 / $2 : 0
      status = ($4 == 0) ? "" : "  FAILED (" $4 ")"
      printf "%-28s %9d %9d %7.2f %9s %9s %12s %11s%s\n", $1, $2, $3, cores, show(word(5), "%d"),
        show(word(6), "%d"), show(word(7), "%d"), show(word(8), "%d"), status
      wall += $2; cpu += $3
      user = add(user, word(5)); sys = add(sys, word(6))
      faults = add(faults, word(7)); written = add(written, word(8))
    }
    END {
      # Phases that ran side by side overlap: the run took its elapsed time.
      rest = sprintf(" %9s %9s %12s %11s", show(user, "%d"), show(sys, "%d"), show(faults, "%d"), show(written, "%d"))
      if (elapsed > 0) {
        printf "%-28s %9d %9d %7.2f%s\n", "elapsed (phases overlap)", elapsed, cpu, cpu / elapsed, rest
      } else {
        printf "%-28s %9d %9d %7.2f%s\n", "total", wall, cpu, (wall > 0) ? cpu / wall : 0, rest
      }
    }
  ' "$file"
}

if [ "${1:-}" = "--table" ]; then
  table "${2:?phase file}"
  exit 0
fi

file=${1:?phase file}
name=${2:?phase name}
shift 2
mkdir -p "$(dirname "$file")"

# Processor seconds of the finished children of this shell, from the
# kernel's accounting (times): the phase's processes and all they waited for.
# Prints "<user + sys> <user> <sys>".
children_cpu() {
  awk 'NR == 2 {
    for (i = 1; i <= 2; i++) { m = $i; sub(/s$/, "", m); split(m, p, "m"); s[i] = p[1] * 60 + p[2] }
    printf "%.0f %.0f %.0f", s[1] + s[2], s[1], s[2]
  }' "$1"
}

# The same accounting through /usr/bin/time (the command and every process
# it waited for) adds the minor page faults and the 512-byte blocks written.
usage=$(mktemp)
start=$(date +%s.%N)
if [ -x /usr/bin/time ]; then
  /usr/bin/time -q -o "$usage" -f "%R %O" "$@"
else
  "$@"
fi
rc=$?
end=$(date +%s.%N)
# `times` run here, in this shell: in a command substitution it would speak
# of the subshell's children.
accounting=$(mktemp)
times > "$accounting"
read -r cpu user sys < <(children_cpu "$accounting")
faults=- written=-
if [ -s "$usage" ]; then
  read -r faults blocks < <(tail -n 1 "$usage")
  written=$(awk -v b="$blocks" 'BEGIN { printf "%.0f", b * 512 / 1e6 }')
fi
echo "$name $(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.0f", b - a }') $cpu $rc $user $sys $faults $written" >> "$file"
rm -f "$accounting" "$usage"
if [ $rc -ne 0 ]; then
  table "$file"
fi
exit $rc
