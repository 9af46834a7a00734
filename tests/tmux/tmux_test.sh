#!/usr/bin/env bash
# Drives the full-screen program in an 80 x 25 tmux session and reads its
# screen. Usage: tmux_test.sh CASE WOLBRIN_BINARY. Exit 77: tmux is missing.
set -u

case_name=$1
bin=$(realpath "$2")
command -v tmux >/dev/null 2>&1 || { echo "tmux not installed: skipped"; exit 77; }

work=$(mktemp -d "${TMPDIR:-/tmp}/wolbrin_tmux_${case_name}.XXXXXX")
# The user's settings and remembered paths of an installed program go below
# these (the tmux server passes them on); never into the caller's home.
export XDG_CONFIG_HOME="$work/config" XDG_STATE_HOME="$work/state"
# The program keeps its settings at the end of its own file: run a copy, so
# the build output is never rewritten by a test.
cp "$bin" "$work/wolbrin" && bin="$work/wolbrin"
sock="wolbrin_${case_name}_$$"
fail_label=$case_name
. "$(dirname "${BASH_SOURCE[0]}")/tmux_lib.sh"

# Starts the program in the work directory; after it ends the pane shows its
# exit status and the terminal's line settings.
start() {
  "${T[@]}" new-session -d -s w -x 80 -y 25 -c "$work" \
    "env TERM=xterm-256color '$bin'; echo \"status=\$?\"; stty -a | tr ' ;' '\n\n' | grep -x -e icanon -e echo | tr '\n' ' '; echo '<end'; exec sleep 600"
  wait_for "Version 2.5"
}

# "Beenden" from the inactive bar; the program's copy is writable, so no
# notice of the settings block may appear.
quit() {
  keys F10
  wait_for "Bitte w"
  keys Left
  keys Enter
  local i
  for ((i = 0; i < 200; i++)); do
    screen | grep -q "status=" && break
    screen | grep -qF "Konfigurationsdaten" && fail "settings block not stored"
    sleep 0.05
  done
  wait_for "<end" 10
  screen | grep -q "status=0" || fail "exit status not 0"
  screen | grep -q "icanon echo" || fail "terminal not given back in canonical mode with echo"
  screen | grep -qF "Version 2.5" && fail "program screen left behind"
  return 0
}

# ASCII article lines: number in columns 1-25, matchcode in 30-54, 2341 columns.
article_file() {
  awk -v n="$2" 'BEGIN { for (i = 1; i <= n; i++)
    printf "%-25s%-4s%-2312s\r\n", sprintf("ART%07d", i), "", sprintf("MATCH%07d", i) }' > "$1"
}

case "$case_name" in
  start_menu)
    start
    screen | head -1 | grep -q "^  Import  Export  Optionen  Beenden" || fail "menu bar"
    wait_for "Bitte wählen Sie mit der Tastatur oder der Mouse !"
    "${T[@]}" capture-pane -e -p -t w | head -1 | grep -q $'\e\\[' || fail "no colours on the menu bar"
    keys Enter
    wait_for "Import Datapreis"
    keys Down
    wait_for "Import von ASCII Adressen"
    keys Right
    wait_for "Export Erfassen"
    keys Escape
    wait_gone "Export Erfassen"
    wait_for "Bitte wählen Sie"
    keys Right Right Enter
    wait_for "Mausgeschwindigkeit"
    keys Escape
    wait_gone "Mausgeschwindigkeit"
    # Enter on "Beenden" chooses it at once.
    keys Left Enter
    for ((i = 0; i < 200; i++)); do
      screen | grep -q "status=" && break
      screen | grep -qF "Konfigurationsdaten" && fail "settings block not stored"
      sleep 0.05
    done
    wait_for "<end"
    screen | grep -q "status=0" || fail "exit status"
    screen | grep -q "icanon echo" || fail "terminal settings"
    [ "$(stat -c %s "$work/Wolbrin.pfd")" = 1620 ] || fail "Wolbrin.pfd not 1620 bytes"
    ;;

  import_export)
    mkdir "$work/db"
    "$bin" create articles "$work/db" >/dev/null || fail "create"
    article_file "$work/art.txt" 40
    start
    keys Enter Enter
    wait_for "Bitte Name der Ascii-Datei eingeben !"
    typed "art.txt"; keys Enter
    wait_for "Bitte Zielpfad für Datenbank eingeben !"
    typed "db"; keys Enter
    wait_for "Existierende Datensätze überschreiben ?"
    keys a
    wait_for "Konvertierung läuft"
    wait_for "Datensätze :         40"
    wait_gone "Konvertierung läuft"
    keys F10
    wait_for "Bitte w"
    keys Right Enter Enter
    wait_for "Bitte Quellpfad der Datenbank eingeben !"
    screen | grep -q "│db/ " || fail "source directory not pre-filled"
    keys Enter
    wait_for "Bitte Name der ASCII-Datei eingeben !"
    keys BSpace BSpace BSpace BSpace BSpace BSpace BSpace
    typed "out.txt"; keys Enter
    wait_for "Konvertierung läuft"
    wait_gone "Konvertierung läuft"
    quit
    [ "$(stat -c %s "$work/out.txt")" = $((40 * 2343)) ] || fail "export size"
    cut -c1-25 "$work/out.txt" | diff - <(cut -c1-25 "$work/art.txt") >/dev/null || fail "article numbers"
    [ "$(stat -c %s "$work/Wolbrin.pfd")" = 1620 ] || fail "Wolbrin.pfd size"
    # paths[1] = "db/", fileNames[1] = "out.txt".
    [ "$(head -c 4 "$work/Wolbrin.pfd" | od -An -c | tr -d ' ')" = '003db/' ] || fail "paths[1]"
    [ "$(dd if="$work/Wolbrin.pfd" bs=1 skip=810 count=8 2>/dev/null | od -An -c | tr -d ' ')" = '\aout.txt' ] \
      || fail "fileNames[1]"
    "$bin" check "$work/db/Artik_4" >/dev/null || fail "check after import"
    ;;

  sighup)
    mkdir "$work/db"
    "$bin" create articles "$work/db" >/dev/null || fail "create"
    article_file "$work/big.txt" 60000
    "${T[@]}" new-session -d -s w -x 80 -y 25 -c "$work" \
      "echo \$\$ > '$work/pid'; exec env TERM=xterm-256color '$bin'"
    wait_for "Version 2.5"
    pid=$(cat "$work/pid")
    keys Enter Enter
    wait_for "Bitte Name der Ascii-Datei"
    typed "big.txt"; keys Enter
    wait_for "Bitte Zielpfad"
    typed "db"; keys Enter
    wait_for "Existierende Datens"
    keys a
    wait_for "Konvertierung läuft"
    wait_for "Datensätze :      " 20
    screen | grep -q "Prozent    :        100" && fail "import ended before the hang-up"
    # Closing the terminal: the session goes, the program gets SIGHUP.
    "${T[@]}" kill-server
    for ((i = 0; i < 200; i++)); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.05
    done
    kill -0 "$pid" 2>/dev/null && fail "program still running after SIGHUP"
    out=$("$bin" check "$work/db/Artik_4" 2>&1) || fail "check after SIGHUP: $out"
    echo "$out"
    ;;

  too_small)
    # Started too small: the notice names the size; enlarged, the program shows.
    "${T[@]}" new-session -d -s w -x 60 -y 20 -c "$work" \
      "env TERM=xterm-256color '$bin'; echo \"status=\$?\"; stty -a | tr ' ;' '\n\n' | grep -x -e icanon -e echo | tr '\n' ' '; echo '<end'; exec sleep 600"
    wait_for "dieses Terminal hat 60 x 20."
    wait_for "oder q drücken, um Wolbrin zu beenden."
    screen | grep -qF "Wolbrin braucht mindestens 80 x 25 Zeichen," || fail "size needed"
    "${T[@]}" resize-window -t w -x 80 -y 25
    wait_for "Version 2.5"
    wait_for "Bitte wählen Sie"
    # The size most terminals open with: one row short. The notice follows
    # every change of size.
    "${T[@]}" resize-window -t w -x 80 -y 24
    wait_for "dieses Terminal hat 80 x 24."
    "${T[@]}" resize-window -t w -x 100 -y 22
    wait_for "dieses Terminal hat 100 x 22."
    screen | grep -qF "Version 2.5" && fail "program screen behind the notice"
    # Keys other than q do nothing there; q leaves as "Beenden" does.
    keys Enter x
    sleep 0.3
    screen | grep -q "status=" && fail "a key other than q ended the program"
    keys q
    wait_for "<end" 10
    screen | grep -q "status=0" || fail "exit status not 0"
    screen | grep -q "icanon echo" || fail "terminal not given back in canonical mode with echo"
    screen | grep -qF "Konfigurationsdaten" && fail "settings block not stored"
    [ "$(stat -c %s "$work/Wolbrin.pfd")" = 1620 ] || fail "Wolbrin.pfd not written"
    # The program's copy got its settings block: the identification and the
    # defaults 50, 0, 1000, 200, 1.
    [ "$(tail -c 34 "$bin" | head -c 25 | tail -c 24)" = "KW Textfenster-Baukasten" ] || fail "no settings block"
    [ "$(tail -c 9 "$bin" | od -An -tx1 | tr -d ' \n')" = "32000000e803c80001" ] || fail "settings block content"
    ;;

  term_dumb)
    # Terminals that cannot place the cursor are refused with exit status 1,
    # before anything is read or written.
    "${T[@]}" new-session -d -s w -x 80 -y 25 -c "$work" \
      "for t in dumb wolbrin-no-such-terminal; do env TERM=\$t '$bin'; echo \"\$t status=\$?\"; done; echo '<end'; exec sleep 600"
    wait_for "<end"
    screen | grep -q "^dumb status=1" || fail "TERM=dumb: exit status not 1"
    screen | grep -q "^wolbrin-no-such-terminal status=1" || fail "unknown TERM: exit status not 1"
    screen | grep -qF 'wolbrin: Das Terminal "dumb" kann den Cursor nicht setzen' || fail "dumb terminal message"
    screen | grep -qF 'wolbrin: Das Terminal "wolbrin-no-such-terminal" ist unbekannt' \
      || fail "unknown terminal message"
    [ -e "$work/Wolbrin.pfd" ] && fail "Wolbrin.pfd written by a refused start"
    cmp -s "$bin" "$2" || fail "settings block written by a refused start"
    ;;

  installed_help)
    # The layout of cmake --install: PREFIX/bin/wolbrin and
    # PREFIX/share/wolbrin/SAAHILFE.HLP, started from another directory.
    help=$(dirname "$2")/SAAHILFE.HLP
    [ -f "$help" ] || fail "the build has no SAAHILFE.HLP"
    mkdir -p "$work/prefix/bin" "$work/prefix/share/wolbrin" "$work/elsewhere"
    mv "$bin" "$work/prefix/bin/wolbrin" && bin="$work/prefix/bin/wolbrin"
    cp "$help" "$work/prefix/share/wolbrin/"
    "${T[@]}" new-session -d -s w -x 80 -y 25 -c "$work/elsewhere" \
      "env TERM=xterm-256color '$bin'; echo \"status=\$?\"; echo '<end'; exec sleep 600"
    wait_for "Version 2.5"
    keys Right Right Enter
    wait_for "Farbpalette"
    keys Enter
    wait_for "Farbpalette wählen"
    keys F1
    wait_for "Hier wählen Sie die Farben"
    screen | grep -qF "wurde nicht gefunden" && fail "help file not found"
    keys Escape
    wait_gone "Hier wählen Sie die Farben"
    keys Escape
    wait_gone "Farbpalette wählen"
    ;;

  *)
    echo "unknown case $case_name"; exit 2 ;;
esac
echo "PASS ($case_name)"
