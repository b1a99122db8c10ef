#!/usr/bin/env bash
# Builds the Debian package, runs lintian on it (no error, no warning), installs it with apt-get,
# starts the installed player under Xvfb on a private session bus until its window and its MPRIS
# name are there, drives it from the command line, starts it natively on a headless weston
# (Wayland, through the qt6-wayland the package recommends) until its window is there, and removes
# the package, checking that none of its files is left. Prints a transcript. Needs root (or sudo)
# for apt-get.
# Usage: packaging/check-package.sh [BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-deb}
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
step() { printf '\n== %s\n' "$*"; }
run() { printf '$ %s\n' "$*"; "$@"; }

if dpkg-query -W -f='${Status}' corvane3-player 2>/dev/null | grep -q "install ok installed"; then
  echo "corvane3-player is installed already; remove it first (this check installs and removes it)" >&2
  exit 1
fi

step "build the package"
deb=$("$root/dev/package.sh" "$build" | tail -n 1)
run dpkg-deb --field "$deb" Package Version Architecture Depends

step "what the check itself needs: weston, and what the package recommends"
needed=(weston)
read -r -a recommends <<<"$(dpkg-deb --field "$deb" Recommends | tr -d ',')"
needed+=("${recommends[@]}")
missing=()
for p in "${needed[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
echo "recommended: ${recommends[*]:-(none)}; missing: ${missing[*]:-(none)}"
if [ ${#missing[@]} -gt 0 ]; then
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
    "${missing[@]}" </dev/null >/dev/null
fi

step "lintian"
run lintian --fail-on error,warning --allow-root "$deb"
echo "lintian: no error, no warning"

work=$(mktemp -d)
player_pid=
cleanup() {
  [ -z "$player_pid" ] || kill "$player_pid" 2>/dev/null || true
  rm -rf "$work"
  if dpkg-query -W -f='${Status}' corvane3-player 2>/dev/null | grep -q "install ok installed"; then
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq corvane3-player >/dev/null || true
  fi
}
trap cleanup EXIT

step "install"
printf '$ apt-get install -y %s\n' "$deb"
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$deb" \
  </dev/null >"$work/apt-install.log" 2>&1 || { cat "$work/apt-install.log"; exit 1; }
grep -E '^(Setting up|Unpacking) corvane3-player' "$work/apt-install.log" || true
dpkg -L corvane3-player >"$work/files"
printf '$ dpkg -L corvane3-player | grep -E "^/usr/(bin|share/man/man1)/."\n'
grep -E '^/usr/(bin|share/man/man1)/.' "$work/files"
run command -v corvane3-player
run man -w corvane3-player

step "start the installed player under Xvfb on a private session bus"
# A data folder the player accepts (its probe file) and a config file of its own: nothing of the
# machine's user is read or written.
mkdir -p "$work/home" "$work/C3Data/COMM"
printf 'RIFF' >"$work/C3Data/COMM/COMM_SqueeChirp.wav"
printf '[Config]\nSource=%s/C3Data/\n' "$work" >"$work/config.ini"
cat >"$work/session.sh" <<'SESSION'
set -euo pipefail
cd "$WORK"
run() { printf '$ %s\n' "$*"; "$@"; }
status() {
  dbus-send --print-reply --dest=org.mpris.MediaPlayer2.corvane3_player /org/mpris/MediaPlayer2 \
    org.freedesktop.DBus.Properties.Get string:org.mpris.MediaPlayer2.Player "string:$1" |
    sed -n 's/.*variant *//p' | head -n 1
}
title() {
  dbus-send --print-reply --dest=org.mpris.MediaPlayer2.corvane3_player /org/mpris/MediaPlayer2 \
    org.freedesktop.DBus.Properties.Get string:org.mpris.MediaPlayer2.Player string:Metadata |
    grep -A1 'xesam:title' | sed -n 's/.*variant *//p'
}
expect() { # expect WANTED ACTUAL
  printf '  %s\n' "$2"
  [ "$2" = "$1" ] || { echo "wanted: $1" >&2; exit 1; }
}
# The player shows a change once it is heard, a fraction of a second after the command.
await() { # await WANTED COMMAND [ARG...]
  local got
  for _ in $(seq 50); do
    got="$("${@:2}")"
    [ "$got" = "$1" ] && break
    sleep 0.1
  done
  expect "$1" "$got"
}

printf '$ corvane3-player --config config.ini --pause   # no player yet\n'
if corvane3-player --config config.ini --pause; then echo "delivered to no player" >&2; exit 1; fi
echo "  exit status 1"

printf '$ corvane3-player --config config.ini --play MA_THEME &\n'
corvane3-player --config config.ini --play MA_THEME >player.log 2>&1 &
echo $! >player.pid
for _ in $(seq 200); do
  xwininfo -root -tree 2>/dev/null | grep -q '"Corvane III - music player"' &&
    dbus-send --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.ListNames | grep -q '"org.mpris.MediaPlayer2.corvane3_player"' && break
  sleep 0.1
done
printf '$ xwininfo -root -tree | grep "Corvane III - music player"\n'
# Qt's 1x1 group leader carries the title too; the window is the other one.
xwininfo -root -tree | grep '"Corvane III - music player"' | grep -v ' 1x1+'
printf '$ dbus-send ... org.freedesktop.DBus.ListNames | grep corvane3\n'
dbus-send --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
  org.freedesktop.DBus.ListNames | grep -o '"[^"]*corvane3[^"]*"'
await 'string "Playing"' status PlaybackStatus
await 'string "MA_THEME"' title
run corvane3-player --config config.ini --pause
await 'string "Paused"' status PlaybackStatus
run corvane3-player --config config.ini --play-pause
await 'string "Playing"' status PlaybackStatus
run corvane3-player --config config.ini --next
await 'string "MA_M1"' title
run corvane3-player --config config.ini --play "end credits"
await 'string "End Credits"' title
run corvane3-player --config config.ini --volume 30
await 'double 0.3' status Volume
run corvane3-player --config config.ini --stop
await 'string "Stopped"' status PlaybackStatus
printf '$ kill -TERM %s   # as the session ends it\n' "$(cat player.pid)"
kill -TERM "$(cat player.pid)"
wait "$(cat player.pid)"
echo "  the player ended with status $?"
SESSION
run env -i PATH=/usr/bin:/bin HOME="$work/home" WORK="$work" SDL_AUDIODRIVER=dummy \
  timeout 120 dbus-run-session -- xvfb-run -a -s "-screen 0 1024x768x24" bash "$work/session.sh"
echo "config.ini afterwards:"
sed 's/^/  /' "$work/config.ini"

step "start the installed player on a headless weston (Wayland)"
mkdir -m 700 "$work/run"
cat >"$work/wayland.sh" <<'WAYLAND'
set -euo pipefail
cd "$WORK"
weston --backend=headless-backend.so --socket=c3-check --idle-time=0 >weston.log 2>&1 &
weston_pid=$!
player=
trap '[ -z "$player" ] || kill "$player" 2>/dev/null || true; kill "$weston_pid" 2>/dev/null || true' EXIT
for _ in $(seq 100); do [ -S "$XDG_RUNTIME_DIR/c3-check" ] && break; sleep 0.1; done
printf '$ WAYLAND_DISPLAY=c3-check QT_QPA_PLATFORM=wayland corvane3-player --config config.ini &\n'
# The client's side of the protocol shows the window: a toplevel with the program's title that
# the compositor configured and that got a picture.
WAYLAND_DEBUG=client WAYLAND_DISPLAY=c3-check QT_QPA_PLATFORM=wayland \
  corvane3-player --config config.ini >wayland-player.log 2>&1 &
player=$!
seen() {
  grep -q 'xdg_toplevel@[0-9]*\.set_title("Corvane III - music player")' wayland-player.log &&
    grep -q 'xdg_surface@[0-9]*\.configure(' wayland-player.log &&
    grep -q 'wl_surface@[0-9]*\.attach(wl_buffer@' wayland-player.log
}
for _ in $(seq 300); do seen && break; sleep 0.1; done
printf '$ grep set_title wayland-player.log   # WAYLAND_DEBUG=client\n'
grep -o 'xdg_toplevel@[0-9]*\.set_title("Corvane III - music player")' wayland-player.log | head -n 1
seen || { echo "no window on weston" >&2; grep -v '^\[' wayland-player.log >&2 || true; exit 1; }
echo "  configured by weston and drawn"
printf '$ kill -TERM %s\n' "$player"
kill -TERM "$player"
wait "$player"
echo "  the player ended with status $?"
player=
WAYLAND
run env -i PATH=/usr/bin:/bin HOME="$work/home" WORK="$work" XDG_RUNTIME_DIR="$work/run" \
  SDL_AUDIODRIVER=dummy timeout 120 dbus-run-session -- bash "$work/wayland.sh"

step "remove"
printf '$ apt-get purge -y corvane3-player\n'
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq corvane3-player \
  </dev/null >"$work/apt-purge.log" 2>&1 || { cat "$work/apt-purge.log"; exit 1; }
grep -E '^(Removing|Purging) ' "$work/apt-purge.log" || true
left=()
while IFS= read -r path; do
  # Folders the package shares with others (/usr, /usr/share/man, ...) stay; its own go.
  if [ -e "$path" ] && ! { [ -d "$path" ] && [ -n "$(ls -A "$path")" ]; }; then left+=("$path"); fi
done <"$work/files"
[ -e /usr/share/doc/corvane3-player ] && left+=(/usr/share/doc/corvane3-player)
if [ ${#left[@]} -gt 0 ]; then
  printf 'left behind: %s\n' "${left[@]}" >&2
  exit 1
fi
echo "removed; none of its $(wc -l <"$work/files") paths is left"
