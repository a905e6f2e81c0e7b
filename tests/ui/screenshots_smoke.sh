#!/usr/bin/env bash
# Starts the real program (simulated controller) under a virtual X server with --screenshots,
# then checks that it wrote a picture of the main window per page and of each dialog, and that
# none is blank.
set -euo pipefail
vorn=$1 checker=$2 out=$3
rm -rf "$out"
mkdir -p "$out/config"
export XDG_CONFIG_HOME="$out/config"  # the recent-file list stays out of the user's profile
unset QT_QPA_PLATFORM
xvfb-run -a -s "-screen 0 1366x768x24" "$vorn" --pulse-port none \
  --settings "$out/vorn.settings" --log-dir "$out/log" --screenshots "$out/shots" \
  >"$out/written.txt"
# Ten pages and five dialogs.
"$checker" "$out/shots" 10 5
