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
# what Orca spoke after its keys (the "SPEECH OUTPUT" lines of its log), and
# Orca's whole log is kept beside it (OUT's name ending .orca-debug.txt).
# STEPS names another steps file; STEP_SECONDS is the wait after each step.
# A step "slow:PATH:SECONDS" makes the web service answer the next request
# to PATH that late (through scripts/run's COURIER_SERVICE_CONTROL).
# SECOND_LISTENER=1 puts another client on the bus that listens for
# announcements alone (as an event monitor or a magnifier may).
#
# The application talks to its web service on 127.0.0.1:18080; when another
# run holds that port, run the walk in a network namespace of its own:
#   unshare -n sh -c 'ip link set lo up && tools/screen_reader_walk/walk.sh'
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

# A session bus that starts no services by itself: a desktop keyring would
# ask for a password in a dialog of its own when the login is kept (without
# one the application keeps it in its own file), and the walk starts the
# accessibility bus itself.
cat >"$work/session.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$work</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
export DISPLAY=$display WORK=$work OUT=$out HERE=$here
dbus-run-session --config-file="$work/session.conf" -- bash "$here/tools/screen_reader_walk/session.sh"
