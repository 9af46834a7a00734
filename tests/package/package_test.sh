#!/usr/bin/env bash
# The Debian package as cpack makes it from the build: its files (program,
# help file, manual page, copyright, changelog, documentation), its
# maintainer, and no complaint of lintian. The manual page names every
# subcommand and every flag the program's help names. The package is made in
# a temporary folder. Usage: package_test.sh BUILD SOURCE WOLBRIN MAINTAINER.
# Exit 77 when dpkg-deb or lintian is missing.
set -u
build=$(realpath "$1") source=$(realpath "$2") bin=$(realpath "$3") maintainer=$4 hardened=${5:-ON}
fail() { echo "FAIL: $*"; exit 1; }

man=$source/docs/wolbrin.1
# Every subcommand and every flag of the help texts has its place in the manual page.
commands=$("$bin" --help | sed -n 's/^  wolbrin \([a-z]\+\).*/\1/p' | sort -u)
[ -n "$commands" ] || fail "no subcommands in wolbrin --help"
for c in $commands; do
  grep -q "^\.B wolbrin $c\b" "$man" || fail "the manual page's synopsis lacks $c"
  for f in $("$bin" "$c" --help | grep -o -- '--[a-z][a-z-]*' | sort -u); do
    grep -qF -- "$(printf '%s' "$f" | sed 's/-/\\-/g')" "$man" || fail "the manual page lacks $f ($c)"
  done
done
for status in 0 1 2 3 4 128+; do
  grep -q "^\.BI\? $status" "$man" || fail "the manual page lacks exit status $status"
done

command -v dpkg-deb >/dev/null 2>&1 || { echo "dpkg-deb not installed: skipped"; exit 77; }
command -v lintian >/dev/null 2>&1 || { echo "lintian not installed: skipped"; exit 77; }
out=$(mktemp -d "${TMPDIR:-/tmp}/wolbrin_package.XXXXXX")
trap 'rm -rf "$out"' EXIT
(cd "$out" && cpack -G DEB -B "$out" --config "$build/CPackConfig.cmake" >cpack.log 2>&1) \
  || { cat "$out/cpack.log"; fail "cpack"; }
deb=$(ls "$out"/wolbrin_*.deb 2>/dev/null | head -1)
[ -f "$deb" ] || fail "no package made"
files=$(dpkg-deb -c "$deb" | awk '{print $6}')
for f in ./usr/bin/wolbrin ./usr/share/wolbrin/SAAHILFE.HLP ./usr/share/man/man1/wolbrin.1.gz \
         ./usr/share/doc/wolbrin/copyright ./usr/share/doc/wolbrin/changelog.gz \
         ./usr/share/doc/wolbrin/README.md; do
  grep -qx -- "$f" <<<"$files" || fail "the package lacks $f"
done
[ "$(dpkg-deb -f "$deb" Maintainer)" = "$maintainer" ] || fail "maintainer $(dpkg-deb -f "$deb" Maintainer)"
dpkg-deb -f "$deb" Maintainer | grep -q localhost && fail "a maintainer on localhost"
report=$(lintian --pedantic --display-info --display-experimental "$deb" 2>&1 | grep -E '^[EWIPX]: ')
if [ "$hardened" != ON ]; then
  report=$(grep -v '^I: wolbrin: hardening-' <<<"$report")
fi
[ -z "$report" ] || { echo "$report"; fail "lintian"; }
echo "ok: $(basename "$deb"), lintian silent"
