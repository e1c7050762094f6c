#!/usr/bin/env bash
# Runs a command on an X server of its own with a window manager.
# Usage: under_window_manager.sh WINDOW_MANAGER COMMAND [ARGS...]
set -euo pipefail
manager=$1
shift
command -v "$manager" >/dev/null || { echo "SKIPPED: no $manager"; exit 77; }
source "$(dirname "$0")/xvfb_session.sh"
"$manager" >"$work/manager.log" 2>&1 &
manager_pid=$!
trap 'kill $manager_pid 2>/dev/null || true; cleanup' EXIT
for _ in $(seq 1 50); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.1
done
"$@"
