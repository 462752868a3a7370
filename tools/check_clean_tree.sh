#!/usr/bin/env bash
# Fails when the source tree is not as committed: a tracked file changed or
# an untracked file outside the ignored folders (.gitignore: the build
# trees, run/). The end of `make test` runs it, so that a test, benchmark or
# journey that writes into the sources is caught.
#
#   tools/check_clean_tree.sh [source folder]
set -u
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
if ! git -C "$root" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  echo "check_clean_tree: $root is not a git work tree; not checked"
  exit 0
fi
status=$(git -C "$root" status --porcelain --untracked-files=all)
if [ -n "$status" ]; then
  echo "check_clean_tree: the source tree is not as committed:"
  echo "$status"
  echo "Runs, tests and benchmarks write only below the build trees, run/ or a temporary folder."
  echo "(Commit or stash your own changes before make test.)"
  exit 1
fi
echo "check_clean_tree: the source tree is as committed"
