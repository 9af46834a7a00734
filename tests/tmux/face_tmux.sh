#!/usr/bin/env bash
# The way of a new user in a real terminal, on a copy of the program in a
# temporary directory. Usage: face_tmux.sh CASE WOLBRIN_BINARY. Exit 77:
# tmux is missing.
#   first_import   an import into an empty directory through the question
#                  that makes the database; N makes nothing
#   f1_prompt      F1 at a prompt shows its help, the prompt goes on after it
#   resize_import  the too-small notice during an import goes as soon as the
#                  size is right, and a key typed during the import is taken
set -u

case_name=$1
bin=$(realpath "$2")
command -v tmux >/dev/null 2>&1 || { echo "tmux not installed: skipped"; exit 77; }

work=$(mktemp -d "${TMPDIR:-/tmp}/wolbrin_face_${case_name}.XXXXXX")
# The user's settings and remembered paths of an installed program go below
# these (the tmux server passes them on); never into the caller's home.
export XDG_CONFIG_HOME="$work/config" XDG_STATE_HOME="$work/state"
cp "$bin" "$work/wolbrin" && chmod 755 "$work/wolbrin"
help=$(dirname "$bin")/SAAHILFE.HLP
orig=$bin
bin="$work/wolbrin"
sock="wolbrin_face_${case_name}_$$"
fail_label=$case_name
. "$(dirname "${BASH_SOURCE[0]}")/tmux_lib.sh"


start() {
  "${T[@]}" new-session -d -s w -x 80 -y 25 -c "$work" \
    "env TERM=xterm-256color '$bin'; echo \"status=\$?\"; echo '<end'; exec sleep 600"
  wait_for "Version 2.5"
}

# "Beenden" from an active bar.
leave_from_bar() {
  wait_for "Bitte w"
  keys Left Enter
  wait_for "<end" 10
  screen | grep -q "status=0" || fail "exit status not 0"
}

# The sample of the README: two articles, the fields up to the first text line.
sample() {
  printf '%-25s%-4s%-25s%s\r\n' 4711 '' KABEL 'Mantelleitung NYM-J 3x1,5' > "$1"
  printf '%-25s%-4s%-25s%s\r\n' 4712 '' DOSE 'Abzweigdose AP' >> "$1"
}

# Import Artikel with the two names typed.
import_articles() {
  keys F10
  wait_for "Bitte w"
  keys Enter Enter
  wait_for "Bitte Name der Ascii-Datei eingeben !"
  typed "$1"; keys Enter
  wait_for "Bitte Zielpfad für Datenbank eingeben !"
  typed "$2"; keys Enter
}

case "$case_name" in
  first_import)
    sample "$work/artikel.txt"
    mkdir "$work/daten" "$work/leer"
    start
    import_articles artikel.txt daten
    wait_for "Leere Datenbank Artikel anlegen ?"
    wait_for "In daten/ fehlt die Datenbank Artik_4."
    screen | grep -qF "  J Leere Datenbank anlegen und importieren" || fail "the J line"
    screen | grep -qF "  N Nicht anlegen" || fail "the N line"
    keys j
    wait_for "Existierende Datensätze überschreiben ?"
    keys a
    wait_for "Konvertierung läuft"
    wait_gone "Konvertierung läuft"
    # N makes nothing and says nothing: the menu is back.
    keys F10
    wait_for "Bitte w"
    keys Enter Enter
    wait_for "Bitte Name der Ascii-Datei eingeben !"
    keys Enter
    wait_for "Bitte Zielpfad für Datenbank eingeben !"
    keys BSpace BSpace BSpace BSpace BSpace BSpace
    typed "leer"; keys Enter
    wait_for "In leer/ fehlt die Datenbank Artik_4."
    keys n
    wait_gone "Leere Datenbank Artikel anlegen ?"
    sleep 0.3
    screen | grep -qF "nicht vorhanden" && fail "a message after N"
    screen | grep -qF "Konvertierung läuft" && fail "an import after N"
    keys F10
    leave_from_bar
    [ -z "$(ls -A "$work/leer")" ] || fail "N left files in leer/"
    out=$("$orig" check "$work/daten/Artik_4" 2>&1) || fail "check: $out"
    [ "$("$orig" dump "$work/daten/Artik_4" --index 1 | cut -f2 | tr '\n' ' ')" = "4711 4712 " ] \
      || fail "the two articles are not in index 1"
    ;;

  f1_prompt)
    [ -f "$help" ] || fail "the build has no SAAHILFE.HLP"
    cp "$help" "$work/"
    start
    keys Enter Enter
    wait_for "Bitte Name der Ascii-Datei eingeben !"
    typed "art"
    keys F1
    wait_for "Die Artikeldatei"
    wait_for "Bild"
    screen | grep -qF "wurde nicht gefunden" && fail "help file not found"
    keys Escape
    wait_gone "Die Artikeldatei"
    # The prompt and its text are still there; typing goes on.
    wait_for "Bitte Name der Ascii-Datei eingeben !"
    typed "ikel.txt"
    wait_for "│artikel.txt"
    keys Enter
    wait_for "Bitte Zielpfad für Datenbank eingeben !"
    keys F1
    wait_for "Verzeichnis der Artikeldatenbank"
    keys Enter
    wait_gone "Verzeichnis der Artikeldatenbank"
    keys Escape
    wait_gone "Bitte Zielpfad"
    keys F10
    leave_from_bar
    [ "$(dd if="$work/Wolbrin.pfd" bs=1 skip=810 count=12 2>/dev/null | od -An -c | tr -d ' ')" = '\vartikel.txt' ] \
      || fail "the name typed around F1 is not the one remembered"
    ;;

  resize_import)
    mkdir "$work/db"
    "$orig" create articles "$work/db" >/dev/null || fail "create"
    awk 'BEGIN { for (i = 1; i <= 1000000; i++) printf "A%09d\r\n", i }' > "$work/big.txt"
    start
    import_articles big.txt db
    wait_for "Existierende Datens"
    keys a
    wait_for "Konvertierung läuft"
    "${T[@]}" resize-window -t w -x 80 -y 24
    wait_for "dieses Terminal hat 80 x 24."
    "${T[@]}" resize-window -t w -x 80 -y 25
    wait_gone "dieses Terminal hat"
    wait_for "Konvertierung läuft"
    screen | grep -qF "Datensätze :    1000000" && fail "the import ended before the notice went"
    # A key typed during the import is taken when it ends.
    keys F10
    wait_gone "Konvertierung läuft" 150
    wait_for "Bitte wählen Sie" 5
    leave_from_bar
    out=$("$orig" check "$work/db/Artik_4" 2>&1) || fail "check: $out"
    ;;

  *)
    echo "unknown case $case_name"; exit 2 ;;
esac
echo "PASS ($case_name)"
