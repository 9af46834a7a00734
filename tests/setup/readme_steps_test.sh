#!/usr/bin/env bash
# The README's "A first import, step by step" run as it stands: each command
# of the section in a fresh directory with the built program on the PATH,
# each output the README shows after a "#" checked against what the command
# printed. Usage: readme_steps_test.sh SOURCE_DIR WOLBRIN_BINARY
set -u
readme=$1/README.md
bin_dir=$(dirname "$(realpath "$2")")
work=$(mktemp -d "${TMPDIR:-/tmp}/wolbrin_readme.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

# The indented lines of the section, in order.
steps=$(sed -n '/^## A first import, step by step/,/^The same in the full-screen program/p' "$readme" |
        sed -n 's/^       \(.*[^ ]\)/\1/p')
[ -n "$steps" ] || fail "no steps found in the README's first import"
cd "$work" || exit 1
export PATH="$bin_dir:$PATH"
last=""
count=0
while IFS= read -r line; do
  if [[ $line == \#* ]]; then  # the output of the command before
    want=${line#\# }
    grep -qF -- "$want" <<<"$last" || fail "'$want' not in the output: $last"
    continue
  fi
  command=${line%%   #*}
  last=$(bash -c "$command" 2>&1) || fail "step failed: $command: $last"
  if [[ $line == *"   # "* ]]; then
    want=${line##*   # }
    grep -qF -- "$want" <<<"$last" || fail "'$want' not in the output of $command: $last"
  fi
  count=$((count + 1))
done <<<"$steps"
[ "$count" -ge 6 ] || fail "only $count steps run"
# The file written back holds the two articles of the sample.
[ "$(cut -c1-4 zurueck.txt | tr -d '\r' | tr '\n' ' ')" = "4711 4712 " ] || fail "zurueck.txt"
echo "PASS ($count steps)"
