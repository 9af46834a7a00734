#!/usr/bin/env bash
# The option commands in a real terminal, on a copy of the program in a
# temporary directory (its configuration block is rewritten there, never in
# the build). Usage: options_tmux.sh CASE WOLBRIN_BINARY. Exit 77: tmux is
# missing.
#   palette  the palette chosen in the dialog is the background of the next start
#   shell    the operating-system shell gives the terminal back and the screen
#            comes back exactly as it was
set -u

case_name=$1
shift

command -v tmux >/dev/null 2>&1 || { echo "tmux not installed: skipped"; exit 77; }
work=$(mktemp -d "${TMPDIR:-/tmp}/wolbrin_options.XXXXXX")
# The user's settings and remembered paths of an installed program go below
# these (the tmux server passes them on); never into the caller's home.
export XDG_CONFIG_HOME="$work/config" XDG_STATE_HOME="$work/state"
cp "$1" "$work/wolbrin" || exit 1
chmod 755 "$work/wolbrin"
sock="wolbrin_options_$$_$RANDOM"
. "$(dirname "${BASH_SOURCE[0]}")/tmux_lib.sh"

# The screen's text with its background colours; foreground changes are
# dropped, as curses may colour blanks either way when it repaints.
text_and_backgrounds() {
  "${T[@]}" capture-pane -e -p -t w 2>/dev/null | sed -E 's/\x1b\[(3[0-9]|9[0-7])m//g'
}

run() {
  "${T[@]}" kill-session -t w >/dev/null 2>&1
  "${T[@]}" new-session -d -s w -x 80 -y 25 -c "$work" \
    "env -u COMSPEC SHELL=/bin/sh TERM=xterm-256color ./wolbrin; echo \"status=\$?\"; exec sleep 600"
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

case "$case_name" in
  palette)
    run
    before=$(background)
    choose_palette w  # "weisse Palette"
    chosen=$(background)
    [ "$chosen" != "$before" ] || fail "background did not change with the palette"
    quit

    run
    again=$(background)
    [ "$again" = "$chosen" ] || fail "next start does not show the chosen palette's background"
    quit
    ;;

  shell)
    run
    keys F10
    wait_for "Bitte w"
    before=$(text_and_backgrounds)
    keys Escape
    keys F10 o
    wait_for "Mausgeschwindigkeit"
    keys b
    wait_for "Es wird das Betriebssystem aufgerufen"
    keys Enter
    wait_gone "Version 2.5"
    keys "echo shell-$$" Enter
    wait_for "shell-$$"
    keys "exit" Enter
    wait_for "Version 2.5"
    keys F10
    wait_for "Bitte w"
    sleep 0.2
    after=$(text_and_backgrounds)
    [ "$after" = "$before" ] || { diff <(echo "$before" | cat -v) <(echo "$after" | cat -v) | cut -c1-150; fail "screen after the shell differs"; }
    quit
    ;;

  *)
    echo "unknown case $case_name"
    exit 2
    ;;
esac
echo "ok"
