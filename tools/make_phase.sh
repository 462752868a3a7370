#!/usr/bin/env bash
# The phases of `make test`, each timed: wall seconds and the processor
# seconds of the phase's processes (user + sys of everything it started).
#
#   tools/make_phase.sh <file> <name> <command...>   runs the command and
#       appends "<name> <wall> <cpu> <exit code>" to <file>; a failing
#       phase prints the table so far before its exit code is passed on
#   tools/make_phase.sh --table <file>               prints the table
set -u

table() {
  local file=$1
  [ -f "$file" ] || return 0
  awk '
    BEGIN { printf "\n%-28s %9s %9s %7s\n", "make test phase", "wall s", "cpu s", "cores" }
    $1 == "elapsed" && NF == 2 { elapsed = $2; next }
    NF >= 4 {
      cores = ($2 > 0) ? $3 / $2 : 0
      status = ($4 == 0) ? "" : "  FAILED (" $4 ")"
      printf "%-28s %9d %9d %7.2f%s\n", $1, $2, $3, cores, status
      wall += $2; cpu += $3
    }
    END {
      # Phases that ran side by side overlap: the run took its elapsed time.
      if (elapsed > 0) {
        printf "%-28s %9d %9d %7.2f\n", "elapsed (phases overlap)", elapsed, cpu, cpu / elapsed
      } else {
        printf "%-28s %9d %9d %7.2f\n", "total", wall, cpu, (wall > 0) ? cpu / wall : 0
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
children_cpu() {
  awk 'NR == 2 {
    n = split($0, t, " ")
    s = 0
    for (i = 1; i <= n; i++) { m = t[i]; sub(/s$/, "", m); split(m, p, "m"); s += p[1] * 60 + p[2] }
    printf "%.0f", s
  }' "$1"
}

start=$(date +%s.%N)
"$@"
rc=$?
end=$(date +%s.%N)
# `times` run here, in this shell: in a command substitution it would speak
# of the subshell's children.
accounting=$(mktemp)
times > "$accounting"
echo "$name $(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.0f", b - a }') $(children_cpu "$accounting") $rc" >> "$file"
rm -f "$accounting"
if [ $rc -ne 0 ]; then
  table "$file"
fi
exit $rc
