#!/usr/bin/env bash
# The palette chosen in the dialog survives to the next start: the program is
# a copy in a temporary directory (its configuration block is rewritten), run
# twice in an 80 x 25 tmux session. Usage: options_palette.sh WOLBRIN_BINARY.
# Exit 77: tmux is missing.
set -u

command -v tmux >/dev/null 2>&1 || { echo "tmux not installed: skipped"; exit 77; }
work=$(mktemp -d "${TMPDIR:-/tmp}/wolbrin_options.XXXXXX")
cp "$1" "$work/wolbrin" || exit 1
chmod 755 "$work/wolbrin"
sock="wolbrin_options_$$_$RANDOM"
T=(tmux -L "$sock" -f /dev/null)
cleanup() {
  "${T[@]}" kill-server >/dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT

screen() { "${T[@]}" capture-pane -p -t w 2>/dev/null; }
# The colour sequences in front of the background at the start of row 20
# (the row of the title window, so tmux names its colours).
background() { "${T[@]}" capture-pane -e -p -t w 2>/dev/null | sed -n "20{s/ .*//;p}"; }
fail() {
  echo "FAIL: $*"
  screen
  exit 1
}
wait_for() {
  local i
  for ((i = 0; i < ${2:-10} * 20; i++)); do
    screen | grep -qF -- "$1" && return 0
    sleep 0.05
  done
  fail "timed out waiting for: $1"
}
wait_gone() {
  local i
  for ((i = 0; i < 200; i++)); do
    screen | grep -qF -- "$1" || return 0
    sleep 0.05
  done
  fail "still shown: $1"
}
keys() { "${T[@]}" send-keys -t w "$@"; }

run() {
  "${T[@]}" kill-session -t w >/dev/null 2>&1
  "${T[@]}" new-session -d -s w -x 80 -y 25 -c "$work" \
    "env TERM=xterm-256color ./wolbrin; echo \"status=\$?\"; exec sleep 600"
  wait_for "Version 2.5"
  wait_for "Bitte w"  # the menu bar is active at once
}
quit() {
  keys F10
  wait_for "Bitte w"
  keys Left Enter
  wait_for "status=" 15
  screen | grep -q "status=0" || fail "exit status not 0"
}

run
before=$(background)
# Optionen, Farbpalette, then "weisse Palette" and Enter.
keys o
wait_for "Mausgeschwindigkeit"
keys f
wait_for "Farbpalette wählen"
keys w
keys Enter
wait_gone "Farbpalette wählen"
chosen=$(background)
[ "$chosen" != "$before" ] || fail "background did not change with the palette"
quit

run
again=$(background)
[ "$again" = "$chosen" ] || fail "next start does not show the chosen palette's background"
quit
echo "ok"
