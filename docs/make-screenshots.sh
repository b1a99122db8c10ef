#!/usr/bin/env bash
# Makes the README's pictures from the player as it is built now: docs/screenshot.png (the main
# window while a track plays) and docs/voices.png (the voices view beside it), under Xvfb on a
# private session bus, with the demo data set (made like ./run.sh makes it, unless C3_DATA names
# a data folder; TRACK names the track, MA_M2 by default). Look at both pictures before
# committing them.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/dev/install-deps.sh"
C3_BUILD_TARGETS="corvane3-player corvane3-make-demo-data" \
  "$root/dev/build.sh" "$root/build" -DC3_BUILD_BENCH=OFF
data=${C3_DATA:-}
if [ -z "$data" ]; then
  data=$("$root/build/tools/demodata/corvane3-make-demo-data" --quiet "$root/demo-data")
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '[Config]\nSource=%s\n' "$data" >"$work/config.ini"

cat >"$work/session.sh" <<'SESSION'
set -euo pipefail
player=$ROOT/build/app/corvane3-player
"$player" --config "$WORK/config.ini" --play "$TRACK" >"$WORK/player.log" 2>&1 &
pid=$!
window() { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1 || true; }
for _ in $(seq 100); do [ -n "$(window 'Corvane III - music player')" ] && break; sleep 0.1; done
main=$(window 'Corvane III - music player')
[ -n "$main" ] || { cat "$WORK/player.log"; exit 1; }
sleep 12 # a few phrases into the track
import -window "$main" "$ROOT/docs/screenshot.png"

# View > Voices, by the pointer: the menu bar's third title, then the menu's first entry.
xdotool mousemove --window "$main" "$VIEW_X" "$MENU_Y" click 1
sleep 0.5
xdotool mousemove --window "$main" "$((VIEW_X + 10))" "$((MENU_Y + 22))" click 1
for _ in $(seq 50); do [ -n "$(window 'Voices - Corvane III - music player')" ] && break; sleep 0.1; done
voices=$(window 'Voices - Corvane III - music player')
[ -n "$voices" ] || { echo "the voices view did not open" >&2; exit 1; }
sleep 15
import -window "$voices" "$ROOT/docs/voices.png"
"$player" --config "$WORK/config.ini" --stop
kill -TERM "$pid"
wait "$pid"
SESSION
env ROOT="$root" WORK="$work" TRACK="${TRACK:-MA_M2}" SDL_AUDIODRIVER=dummy VIEW_X="${VIEW_X:-112}" MENU_Y="${MENU_Y:-10}" \
  dbus-run-session -- xvfb-run -a -s "-screen 0 1280x800x24" bash "$work/session.sh"
ls -l "$root/docs/screenshot.png" "$root/docs/voices.png"
