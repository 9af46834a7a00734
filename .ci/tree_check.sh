#!/usr/bin/env bash
# Whether a run left files in the source tree. The build folders (build*/,
# ignored by git) are the only place a run may write.
#   .ci/tree_check.sh snapshot FILE   what the tree holds now beyond them
#   .ci/tree_check.sh compare FILE    fails, naming them, when files were
#                                     added or changed since the snapshot
# Run from the top of the source tree; outside a git work tree it says so
# and passes.
set -euo pipefail
mode=${1:?snapshot or compare}
file=${2:?snapshot file}

# One line per entry git reports, with the content's hash, so that a file
# changed again after the snapshot counts too.
tree_files() {
  git status --porcelain --ignored --untracked-files=all |
    { grep -v -E '^(!!|\?\?) build[^/]*/' || true; } |
    while IFS= read -r line; do
      path=${line:3}
      if [ -f "$path" ]; then echo "$line $(git hash-object -- "$path")"; else echo "$line"; fi
    done
}

if ! git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  echo "tree check: not a git work tree, skipped"
  exit 0
fi
case "$mode" in
  snapshot) tree_files > "$file" ;;
  compare)
    now=$(mktemp)
    trap 'rm -f "$now"' EXIT
    tree_files > "$now"
    if ! cmp -s "$file" "$now"; then
      echo "tree check: the run left these in the source tree (tests must use temporary directories):"
      diff "$file" "$now" | sed -n 's/^> /  /p'
      exit 1
    fi
    echo "tree check: nothing left in the source tree"
    ;;
  *) echo "tree check: unknown mode $mode"; exit 2 ;;
esac
