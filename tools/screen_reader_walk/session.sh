#!/usr/bin/env bash
# The walk inside its session bus (started by walk.sh): everything started
# here is stopped when the walk ends.
set -euo pipefail
cd "$HERE"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
}
trap cleanup EXIT

/usr/libexec/at-spi-bus-launcher --launch-immediately >"$WORK/at-spi.log" 2>&1 &
pids+=($!)
gsettings set org.gnome.desktop.interface toolkit-accessibility true 2>/dev/null || true

# speech-dispatcher with the dummy output only: nothing is played.
mkdir -p "$WORK/speechd/modules"
cat >"$WORK/speechd/speechd.conf" <<CONF
AddModule "dummy" "sd_dummy" ""
DefaultModule dummy
CONF
speech-dispatcher -d -t 0 -C "$WORK/speechd" >"$WORK/speechd.log" 2>&1 || true

orca --replace --debug-file="$WORK/orca-debug.txt" >"$WORK/orca.log" 2>&1 &
pids+=($!)
sleep 5

home=$(mktemp -d "$WORK/home.XXXXXX")
COURIER_HOME=$home JOBS=${JOBS:-3} ./scripts/run >"$WORK/app.log" 2>&1 &
pids+=($!)
for _ in $(seq 600); do
  xdotool search --name . >/dev/null 2>&1 && grep -q "SPEECH OUTPUT" "$WORK/orca-debug.txt" 2>/dev/null && break
  sleep 0.1
done
sleep 4

spoken() { grep -c "SPEECH OUTPUT" "$WORK/orca-debug.txt" 2>/dev/null || echo 0; }
: >"$OUT"
seen=0
while IFS='|' read -r keys note; do
  case "$keys" in ''|'#'*) continue ;; esac
  window=$(xdotool search --name . 2>/dev/null | tail -1 || true)
  for key in $keys; do
    case "$key" in
      type:*) xdotool type --delay 80 "${key#type:}" ;;
      *) xdotool key --clearmodifiers "$key" ;;
    esac
    sleep 0.6
  done
  sleep "${STEP_SECONDS:-2.5}"
  {
    echo "== $keys  ($note)"
    grep "SPEECH OUTPUT" "$WORK/orca-debug.txt" | tail -n +"$((seen + 1))" | sed "s/^.*SPEECH OUTPUT: /  /"
  } >>"$OUT"
  seen=$(spoken)
  [ -n "$window" ] || true
done <"$HERE/tools/screen_reader_walk/steps.txt"
echo "walk: what Orca spoke is in $OUT"
