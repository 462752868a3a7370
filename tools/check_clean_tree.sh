#!/usr/bin/env bash
# Fails when a run changed the source tree: a tracked file changed or an
# untracked file outside the ignored folders (.gitignore: the build trees,
# run/) that was not so before. `make test` saves the tree's state at its
# start and checks it at its end, so that a test, benchmark or journey that
# writes into the sources is caught, while a developer's own uncommitted
# changes are left to the developer.
#
#   tools/check_clean_tree.sh --save <file>    keeps the tree's state
#   tools/check_clean_tree.sh --since <file>   fails if it changed since
#   tools/check_clean_tree.sh                  fails unless as committed
set -u
root=$(cd "$(dirname "$0")/.." && pwd)
if ! git -C "$root" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  echo "check_clean_tree: $root is not a git work tree; not checked"
  exit 0
fi
# Each changed path with a digest of its content, so that a file changed
# again by a run counts even when it was already changed before.
tree_state() {
  git -C "$root" status --porcelain --untracked-files=all | while IFS= read -r line; do
    path=${line:3}
    path=${path##* -> }
    if [ -f "$root/$path" ]; then
      echo "$line $(git -C "$root" hash-object -- "$path")"
    else
      echo "$line"
    fi
  done
}
case "${1:-}" in
  --save)
    mkdir -p "$(dirname "${2:?state file}")"
    tree_state > "$2"
    exit 0
    ;;
  --since)
    before=${2:?state file}
    if [ ! -f "$before" ]; then
      echo "check_clean_tree: no saved state $before; checking against the commit"
      before=/dev/null
    fi
    changes=$(diff <(cat "$before") <(tree_state))
    if [ -n "$changes" ]; then
      echo "check_clean_tree: the run changed the source tree (< before the run, > after it):"
      echo "$changes"
      echo "Runs, tests and benchmarks write only below the build trees, run/ or a temporary folder."
      exit 1
    fi
    echo "check_clean_tree: the run left the source tree as it found it"
    exit 0
    ;;
esac
status=$(tree_state)
if [ -n "$status" ]; then
  echo "check_clean_tree: the source tree is not as committed:"
  echo "$status"
  exit 1
fi
echo "check_clean_tree: the source tree is as committed"
