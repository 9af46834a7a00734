#!/usr/bin/env bash
# The source-tree check of .ci/run on a small git tree of its own: files in
# the build folders pass, a new file anywhere else fails and is named, and so
# do a changed tracked file and a new file that git ignores.
# Usage: tree_check_test.sh SOURCE_DIR
set -u
check=$1/.ci/tree_check.sh
command -v git >/dev/null 2>&1 || { echo "git not installed: skipped"; exit 77; }
work=$(mktemp -d "${TMPDIR:-/tmp}/wolbrin_tree.XXXXXX")
before=$(mktemp)  # outside the tree it describes
trap 'rm -rf "$work" "$before"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
cd "$work" || exit 1
git init -q . && git config user.email t@example.invalid && git config user.name t
printf '/build*/\n*.log\n' > .gitignore
echo text > README.md
git add -A && git commit -qm start

# A clean tree (a fresh clone) with its build folders passes.
mkdir -p build
touch build/CMakeCache.txt
"$check" snapshot "$before" >/dev/null || fail "snapshot of a clean tree"
touch build/Wolbrin.pfd
out=$("$check" compare "$before") || fail "a clean tree refused: $out"

# Left as it stood before the run: a change made before the snapshot counts
# as the tree's own.
echo draft >> README.md
"$check" snapshot "$before" >/dev/null || fail "snapshot"
mkdir -p build/tests build-sanitize
touch build/tests/Artik_4.DAT build-sanitize/Wolbrin.pfd
out=$("$check" compare "$before") || fail "files in the build folders refused: $out"

touch Artik_4.DAT
out=$("$check" compare "$before") && fail "a stray file passed"
echo "$out" | grep -q "Artik_4.DAT" || fail "the stray file is not named: $out"
rm Artik_4.DAT

mkdir -p tests/shell && touch tests/shell/Wolbrin.pfd run.log
out=$("$check" compare "$before") && fail "files in a source folder passed"
echo "$out" | grep -q "tests/shell/Wolbrin.pfd" || fail "the file in a source folder is not named"
echo "$out" | grep -q "run.log" || fail "an ignored file outside the build folders is not named"
rm -r tests run.log

echo more >> README.md
"$check" compare "$before" >/dev/null && fail "a changed tracked file passed"
echo "PASS"
