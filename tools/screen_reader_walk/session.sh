#!/usr/bin/env bash
# The walk inside its session bus (started by walk.sh): everything started
# here is stopped when the walk ends.
set -euo pipefail
cd "$HERE"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  sleep 2
  # Orca may linger over its goodbye.
  for pid in "${pids[@]}"; do kill -9 "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
}
trap cleanup EXIT

/usr/libexec/at-spi-bus-launcher --launch-immediately >"$WORK/at-spi.log" 2>&1 &
pids+=($!)

# speech-dispatcher with the dummy output only, played into ALSA's null
# device: nothing is heard, and Orca's log says what it spoke.
mkdir -p "$WORK/speechd/modules" "$WORK/speech-home"
cat >"$WORK/speechd/speechd.conf" <<CONF
AddModule "dummy" "sd_dummy" ""
DefaultModule dummy
AudioOutputMethod "alsa"
CONF
printf 'pcm.!default { type null }\nctl.!default { type hw card 0 }\n' >"$WORK/speech-home/.asoundrc"
export SPEECHD_ADDRESS="unix_socket:$WORK/speechd.sock"
HOME="$WORK/speech-home" speech-dispatcher -s -t 3600 -C "$WORK/speechd" -S "$WORK/speechd.sock" \
  >"$WORK/speechd.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do
  [ -S "$WORK/speechd.sock" ] && break
  sleep 0.1
done

# Orca runs once per user on the whole machine: a second one refuses to
# start, and one started with --replace kills every other (a walk on another
# display included), so the walk takes none it did not start.
if pgrep -u "$(id -u)" -x orca >/dev/null; then
  echo "walk: another Orca of this user is running (on any display); stop it first" >&2
  exit 1
fi
# Orca's log is opened line-buffered: a block-buffered one loses its last
# lines, the goodbye's among them, when Orca is killed at the end.
cat >"$WORK/orca_line_log.py" <<'PY'
import builtins, runpy, sys
log = sys.argv[1]
plain_open = builtins.open
def open_log_by_lines(file, mode="r", buffering=-1, *args, **kwargs):
    if file == log and "w" in mode:
        buffering = 1
    return plain_open(file, mode, buffering, *args, **kwargs)
builtins.open = open_log_by_lines
sys.argv = ["/usr/bin/orca", "--debug-file=" + log]
runpy.run_path("/usr/bin/orca", run_name="__main__")
PY
/usr/bin/python3 "$WORK/orca_line_log.py" "$WORK/orca-debug.txt" >"$WORK/orca.log" 2>&1 &
orca_pid=$!
pids+=($orca_pid)
sleep 5

home=$(mktemp -d "$WORK/home.XXXXXX")
# The web service reads this again on every request: a step can make one
# answer late.
control="$WORK/service-control.json"
echo '{}' >"$control"
export COURIER_SERVICE_CONTROL=$control
COURIER_HOME=$home JOBS=${JOBS:-3} ./scripts/run >"$WORK/app.log" 2>&1 &
pids+=($!)
# The application's window is in front once Orca has heard it activate
# (scripts/run first checks the build's packages and the build).
for _ in $(seq 3000); do
  grep -q "window:activate for \[frame" "$WORK/orca-debug.txt" 2>/dev/null && break
  sleep 0.1
done
sleep 4
window=$(xdotool search --name '^Courier$' 2>/dev/null | head -1 || true)

# SECOND_LISTENER=1: another client on the bus listens for announcements
# alone, as an event monitor or a magnifier may; Orca must still hear them.
if [ "${SECOND_LISTENER:-0}" = 1 ]; then
  python3 - >"$WORK/second.log" 2>&1 <<'PY' &
import gi
gi.require_version("Atspi", "2.0")
from gi.repository import Atspi
listener = Atspi.EventListener.new(lambda event: print("announcement:", event.any_data, flush=True))
listener.register("object:announcement")
Atspi.event_main()
PY
  pids+=($!)
fi

# Orca may reach a step's events only after later keys: each step's start
# time is kept, and the speech is shared out by the log's own times once
# Orca has ended.
steps_log="$WORK/steps.tsv"
: >"$steps_log"
: >"$OUT"
while IFS='|' read -r -u 3 keys note; do
  case "$keys" in ''|'#'*) continue ;; esac
  if ! kill -0 "$orca_pid" 2>/dev/null; then
    echo "== Orca has ended (another Orca started with --replace kills it); the walk stops before: $keys" >>"$OUT"
    break
  fi
  printf '%s\t%s\t%s\n' "$(date +%H:%M:%S.%N)" "$keys" "$note" >>"$steps_log"
  # Without a window manager the keys go where the keyboard's focus is.
  [ -n "$window" ] && xdotool windowfocus "$window" 2>/dev/null || true
  for key in $keys; do
    case "$key" in
      type:*) xdotool type --delay 80 "${key#type:}" ;;
      slow:*)
        spec=${key#slow:}
        printf '{"faults": [{"path": "%s", "delay": %s, "times": 1}]}\n' "${spec%:*}" "${spec##*:}" >"$control.new"
        mv "$control.new" "$control"
        ;;
      *) xdotool key --clearmodifiers "$key" ;;
    esac
    sleep 0.6
  done
  sleep "${STEP_SECONDS:-2.5}"
done 3<"${STEPS:-$HERE/tools/screen_reader_walk/steps.txt}"
sleep 2
kill "$orca_pid" 2>/dev/null || true
for _ in $(seq 100); do
  kill -0 "$orca_pid" 2>/dev/null || break
  sleep 0.1
done
awk '
  NR == FNR { split($0, f, "\t"); at[NR] = f[1]; head[NR] = "== " f[2] "  (" f[3] ")"; n = NR; next }
  /^[0-9][0-9]:[0-9][0-9]:[0-9][0-9]\.[0-9]+ / { now = $1 }
  /SPEECH OUTPUT/ {
    k = 0
    for (i = 1; i <= n; i++) if (at[i] <= now) k = i
    line = $0; sub(/^.*SPEECH OUTPUT: /, "  ", line)
    said[k] = said[k] line "\n"
  }
  END {
    printf "== (before the first step)\n%s", said[0]
    for (i = 1; i <= n; i++) printf "%s\n%s", head[i], said[i]
  }' "$steps_log" "$WORK/orca-debug.txt" >>"$OUT"
# Orca's whole log, for what lies behind a step's speech.
cp "$WORK/orca-debug.txt" "${OUT%.txt}.orca-debug.txt" 2>/dev/null || true
echo "walk: what Orca spoke is in $OUT"
