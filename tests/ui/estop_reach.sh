#!/usr/bin/env bash
# Runs estop_reach.py against the real program: a private D-Bus session (the accessibility bus
# starts inside it) and a virtual X server at the 1366x768 the window is made for.
set -euo pipefail
vorn=$1 out=$2
rm -rf "$out"
mkdir -p "$out/config"
export NO_AT_BRIDGE=0
exec dbus-run-session -- xvfb-run -a -s "-screen 0 1366x768x24" \
  /usr/bin/python3 "$(dirname "$0")/estop_reach.py" "$vorn" "$out"
