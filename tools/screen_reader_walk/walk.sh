#!/usr/bin/env bash
# A courier's walk through the application by keyboard alone under Orca,
# from the first start to log out, for a person checking what a blind
# courier hears. Not part of CI. Needs Debian's orca, speech-dispatcher,
# xdotool and Xvfb (apt-get install orca speech-dispatcher xdotool xvfb).
#
#   tools/screen_reader_walk/walk.sh [DISPLAY] [OUT]
#
# Starts Xvfb on DISPLAY (default :75), a session bus and the accessibility
# bus, speech-dispatcher with its dummy output, Orca writing a debug log,
# and the application through scripts/run with a fresh home (so the guide
# shows), then presses the keys of steps.txt one step at a time with
# xdotool. OUT (default build/screen-reader-walk.txt) gets, for each step,
# what Orca spoke after its keys (the "SPEECH OUTPUT" lines of its log).
set -euo pipefail
cd "$(dirname "$0")/../.."
display=${1:-:75}
out=${2:-$PWD/build/screen-reader-walk.txt}
here=$PWD
work=$(mktemp -d "${TMPDIR:-/tmp}/screen-reader-walk.XXXXXX")
mkdir -p "$(dirname "$out")"

Xvfb "$display" -screen 0 1024x900x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true; wait $xvfb 2>/dev/null || true; rm -rf "$work"' EXIT
for _ in $(seq 50); do
  [ -e "/tmp/.X11-unix/X${display#:}" ] && break
  sleep 0.1
done

export DISPLAY=$display WORK=$work OUT=$out HERE=$here
dbus-run-session -- bash "$here/tools/screen_reader_walk/session.sh"
