#!/usr/bin/env bash
# Runs a command on an X server of its own with a window manager.
# Usage: under_window_manager.sh WINDOW_MANAGER COMMAND [ARGS...]
set -euo pipefail
manager=$1
shift
command -v "$manager" >/dev/null || { echo "SKIPPED: no $manager"; exit 77; }
source "$(dirname "$0")/xvfb_session.sh"
start_window_manager "$manager"
"$@"
