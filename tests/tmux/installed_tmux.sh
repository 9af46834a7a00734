#!/usr/bin/env bash
# The program as `cmake --install` puts it, started by a user who may not
# write it: no settings message at the start or at the end, the settings in
# the user's ~/.config/wolbrin/wolbrin.cfg (read again at the next start),
# the remembered paths in ~/.local/state/wolbrin/Wolbrin.pfd and not in the
# current directory, and the program file unchanged. Run as root, the
# program runs as the user "nobody"; otherwise as the caller, with the
# installed folder and file made read-only.
# Usage: installed_tmux.sh BUILD_DIR CMAKE. Exit 77: tmux is missing.
set -u

build=$1
cmake=$2
command -v tmux >/dev/null 2>&1 || { echo "tmux not installed: skipped"; exit 77; }
work=$(mktemp -d "${TMPDIR:-/tmp}/wolbrin_installed.XXXXXX")
sock="wolbrin_installed_$$_$RANDOM"
. "$(dirname "${BASH_SOURCE[0]}")/tmux_lib.sh"
# No settings message may appear at any moment of this test.
while_waiting() {
  screen | grep -qF "Konfigurationsdaten" && fail "a settings message: $(screen | grep -F Konfigurationsdaten)"
  return 0
}

prefix=$work/prefix
"$cmake" --install "$build" --prefix "$prefix" >/dev/null || fail "cmake --install"
bin=$prefix/bin/wolbrin
[ -x "$bin" ] || fail "no installed program"
cp "$bin" "$work/as-installed"
home=$work/home
mkdir -p "$home" "$work/run"
chmod 755 "$work"
if [ "$(id -u)" = 0 ] && command -v setpriv >/dev/null 2>&1 && id nobody >/dev/null 2>&1; then
  as_user="setpriv --reuid=$(id -u nobody) --regid=$(id -g nobody) --clear-groups"
  chown "$(id -u nobody):$(id -g nobody)" "$home" "$work/run"
  echo "running as nobody"
else
  as_user=""
  chmod a-w "$bin" "$prefix/bin"
  echo "running as $(id -un), the installed folder read-only"
fi

run() {
  "${T[@]}" kill-session -t w >/dev/null 2>&1
  "${T[@]}" new-session -d -s w -x 80 -y 25 -c "$work/run" \
    "$as_user env -u XDG_CONFIG_HOME -u XDG_STATE_HOME HOME='$home' TERM=xterm-256color '$bin'; echo \"status=\$?\"; exec sleep 600"
  wait_for "Version 2.5"
  wait_for "Bitte w"
  sleep 0.3  # a message at the start would come now
  screen | grep -qF "Konfigurationsdaten" && fail "a settings message at the start"
}
quit() {
  keys F10
  wait_for "Bitte w"
  keys Left Enter
  wait_for "status=" 15
  screen | grep -qF "Konfigurationsdaten" && fail "a settings message at the end"
  screen | grep -q "status=0" || fail "exit status not 0"
}

run
before=$(background)
choose_palette k  # "kobalt Palette"
chosen=$(background)
[ "$chosen" != "$before" ] || fail "the palette did not change"
quit

cfg=$home/.config/wolbrin/wolbrin.cfg
[ -f "$cfg" ] || fail "no settings file $cfg"
[ "$(stat -c %s "$cfg")" = 34 ] || fail "settings file not 34 bytes"
[ "$(head -c 25 "$cfg" | tail -c 24)" = "KW Textfenster-Baukasten" ] || fail "settings file without its identification"
[ "$(od -An -tu1 -j27 -N1 "$cfg" | tr -d ' ')" = 2 ] || fail "palette 2 (kobalt) not stored"
[ "$(stat -c %s "$home/.local/state/wolbrin/Wolbrin.pfd")" = 1620 ] || fail "no remembered paths in the state folder"
[ -e "$work/run/Wolbrin.pfd" ] && fail "Wolbrin.pfd in the current directory"
cmp -s "$bin" "$work/as-installed" || fail "the installed program file changed"

run
again=$(background)
[ "$again" = "$chosen" ] || fail "the next start does not show the stored palette"
quit
cmp -s "$bin" "$work/as-installed" || fail "the installed program file changed"
echo "ok"
