# The pieces every real-terminal script uses, sourced after it has set sock
# (the name of its own tmux socket) and work (its scratch folder, removed at
# exit with the tmux server). A script may set fail_label (named in each
# failure) and define while_waiting (run at every poll of wait_for, e.g. to
# fail at once on a message that must never appear).

T=(tmux -L "$sock" -f /dev/null)
cleanup() {
  "${T[@]}" kill-server >/dev/null 2>&1
  chmod -R u+w "$work" 2>/dev/null  # a test may have made parts read-only
  rm -rf "$work"
}
trap cleanup EXIT

screen() { "${T[@]}" capture-pane -p -t w 2>/dev/null; }
# The colour sequences in front of the background at the start of row 20
# (the row of the title window, so tmux names its colours).
background() { "${T[@]}" capture-pane -e -p -t w 2>/dev/null | sed -n "20{s/ .*//;p}"; }

fail() {
  echo "FAIL${fail_label:+ ($fail_label)}: $*"
  echo "--- screen ---"
  screen
  exit 1
}

# Waits until the screen shows the text (fixed string), up to $2 seconds.
wait_for() {
  local text=$1 limit=${2:-10} i
  for ((i = 0; i < limit * 20; i++)); do
    screen | grep -qF -- "$text" && return 0
    declare -F while_waiting >/dev/null && while_waiting
    sleep 0.05
  done
  fail "timed out waiting for: $text"
}

# Waits until the text is gone from the screen, up to $2 seconds.
wait_gone() {
  local text=$1 limit=${2:-10} i
  for ((i = 0; i < limit * 20; i++)); do
    screen | grep -qF -- "$text" || return 0
    sleep 0.05
  done
  fail "still shown: $text"
}

keys() { "${T[@]}" send-keys -t w "$@"; }
typed() { "${T[@]}" send-keys -t w -l "$1"; }

# Optionen, Farbpalette, the palette of key $1, Enter; waits until the box is gone.
choose_palette() {
  keys o
  wait_for "Mausgeschwindigkeit"
  keys f
  wait_for "Farbpalette wählen"
  keys "$1" Enter
  wait_gone "Farbpalette wählen"
}
