#!/usr/bin/env bash
# How the music rides out hold-ups: the player plays MA_THEME on a private PulseAudio daemon (null
# sink, float32), and the player or the daemon is stopped (SIGSTOP) for MS milliseconds four times,
# 4 s apart. The monitor's recording is then searched for runs of 2 ms or more of digital silence
# inside the music. A line from the player saying that its ring ran dry tells its gaps from the
# server's.
#
#   bench/hold-ups.sh PLAYER DATA player|daemon MS
#
# PULSE_LATENCY_MSEC, when set, is the player's server buffer (50 ms otherwise).
set -euo pipefail
player=$(realpath "$1")
data=$(realpath "$2")
target=$3
ms=$4
dir=$(mktemp -d /tmp/c3-hold-ups.XXXXXX)
trap 'kill $(jobs -p) 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$dir"' EXIT
mkdir -p "$dir/pulse"
echo "autospawn = no" >"$dir/client.conf"
export XDG_RUNTIME_DIR=$dir HOME=$dir PULSE_SERVER=unix:$dir/pulse/native
export PULSE_CLIENTCONFIG=$dir/client.conf DBUS_SESSION_BUS_ADDRESS=disabled:
export QT_QPA_PLATFORM=offscreen
unset SDL_AUDIODRIVER

pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no \
  -L "module-null-sink sink_name=c3null rate=44100 format=float32le" \
  -L "module-native-protocol-unix auth-anonymous=1 socket=$dir/pulse/native" >"$dir/pa.log" 2>&1 &
daemon=$!
for _ in $(seq 50); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
parecord --latency-msec=100 --device=c3null.monitor --raw --format=s16le --rate=44100 \
  --channels=2 "$dir/monitor.raw" &
recorder=$!
printf '[Config]\nSource=%s/\n' "$data" >"$dir/config.ini"
"$player" --config "$dir/config.ini" --play MA_THEME >"$dir/player.log" 2>&1 &
playing=$!
[ "$target" = daemon ] && stopped=$daemon || stopped=$playing
pause=$(awk "BEGIN { print $ms / 1000 }")
for wait in 8 4 4 4; do
  sleep "$wait"
  kill -STOP "$stopped"
  sleep "$pause"
  kill -CONT "$stopped"
done
sleep 3
kill -TERM "$playing"; wait "$playing" || true
kill -TERM "$recorder"; wait "$recorder" || true

python3 - "$dir/monitor.raw" "$target" "$ms" <<'EOF'
import array, sys
raw = array.array('h')
with open(sys.argv[1], 'rb') as f:
    raw.frombytes(f.read())
frames = len(raw) // 2
first = next((i for i in range(frames) if raw[2 * i] or raw[2 * i + 1]), None)
if first is None:
    sys.exit("no music was recorded")
last = next(i for i in range(frames - 1, -1, -1) if raw[2 * i] or raw[2 * i + 1])
gaps, run = [], 0
for i in range(first, last + 1):
    if raw[2 * i] == 0 and raw[2 * i + 1] == 0:
        run += 1
        continue
    if run >= 88:
        gaps.append(f"{run / 44.1:.1f} ms at {(i - run - first) / 44100:.2f} s")
    run = 0
print(f"{sys.argv[2]} held up 4 x {sys.argv[3]} ms: {(last - first) / 44100:.1f} s of music, "
      f"{len(gaps)} gaps of 2 ms or more" + (": " + ", ".join(gaps) if gaps else ""))
EOF
cat "$dir/player.log"
