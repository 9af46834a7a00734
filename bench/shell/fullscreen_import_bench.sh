#!/usr/bin/env bash
# The same article import of LINES lines (default 200,000) through the batch
# command line and through the full-screen program in tmux, answering the
# question by keys. Prints both wall times; the full-screen figure is taken
# from the answer key to the moment the database is free again (closed by
# the program after the progress box), less the box's fixed one-second pause.
# Usage: fullscreen_import_bench.sh WOLBRIN_BINARY [LINES]
set -eu
bin=$(realpath "$1")
lines=${2:-200000}
command -v tmux >/dev/null || { echo "tmux missing"; exit 77; }
work=$(mktemp -d "${TMPDIR:-/tmp}/wolbrin_bench.XXXXXX")
sock="wolbrin_bench_$$"
T=(tmux -L "$sock" -f /dev/null)
trap '"${T[@]}" kill-server >/dev/null 2>&1; rm -rf "$work"' EXIT

awk -v n="$lines" 'BEGIN { for (i = 1; i <= n; i++)
  printf "%-25s%-4s%-2312s\r\n", sprintf("ART%07d", i), "", sprintf("MATCH%07d", i) }' > "$work/src.txt"
now() { date +%s.%N; }

mkdir "$work/batch" "$work/screen"
"$bin" create articles "$work/batch" >/dev/null
"$bin" create articles "$work/screen" >/dev/null

t0=$(now)
"$bin" import articles "$work/src.txt" "$work/batch" >/dev/null
t1=$(now)
batch=$(echo "$t1 - $t0" | bc)

screen() { "${T[@]}" capture-pane -p -t w 2>/dev/null; }
wait_for() { until screen | grep -qF -- "$1"; do sleep 0.01; done; }
"${T[@]}" new-session -d -s w -x 80 -y 25 -c "$work" "env TERM=xterm-256color '$bin'; exec sleep 600"
wait_for "Version 2.5"
"${T[@]}" send-keys -t w Enter Enter
wait_for "Bitte Name der Ascii"
"${T[@]}" send-keys -t w -l src.txt; "${T[@]}" send-keys -t w Enter
wait_for "Bitte Zielpfad"
"${T[@]}" send-keys -t w -l screen; "${T[@]}" send-keys -t w Enter
wait_for "Existierende Datens"
t0=$(now)
"${T[@]}" send-keys -t w a
wait_for "Konvertierung l"
while screen | grep -qF "Konvertierung l"; do sleep 0.01; done
# The database is closed (its last commit written) after the box: the run
# ends when another program may open it.
t1=$(python3 - "$work/screen/Artik_4.DAT" <<'PY'
import fcntl, sys, time
with open(sys.argv[1], 'rb') as f:
    while True:
        try:
            fcntl.lockf(f, fcntl.LOCK_SH | fcntl.LOCK_NB)
            break
        except OSError:
            time.sleep(0.002)
print('%.6f' % time.time())
PY
)
full=$(echo "$t1 - $t0 - 1.0" | bc)
"$bin" check "$work/screen" >/dev/null
printf 'lines: %d\nbatch import:        %.2f s\nfull-screen import:  %.2f s (without the 1 s closing pause)\nratio: %.3f\n' \
  "$lines" "$batch" "$full" "$(echo "$full / $batch" | bc -l)"
