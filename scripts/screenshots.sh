#!/usr/bin/env bash
# Takes the README's pictures of the program's windows under Xvfb into docs/.
# Run after ./scripts/test.sh has built the program.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
driver=$top/build/test/tests/e2e/ScreenshotDriver
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work XDG_DATA_HOME=$work/data XDG_RUNTIME_DIR=$work/run QT_QPA_PLATFORM=xcb
# Leaks of the desktop libraries at exit do not matter for pictures.
export ASAN_OPTIONS=detect_leaks=0
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
mkdir -p "$top/docs"
xvfb-run -a -s "-screen 0 1024x768x24" "$driver" "$top/docs"
ls -l "$top/docs"/*.png
