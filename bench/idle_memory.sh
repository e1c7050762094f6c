#!/usr/bin/env bash
# The program's idle memory beside a bare Qt Widgets window's, measured in one run:
#   bench/idle_memory.sh [BUILD] [--program PROGRAM] [--qpa xcb|offscreen] [--settle SECONDS]
#                        [--samples N]
#
# BUILD is a Release build folder (build/release by default); kadrino and bare_window are built
# there first. --program measures another build's kadrino (an older commit's, say) against the
# same bare window. For each live format, 24-bit RGB of the test scene at 320 x 240 and at
# 640 x 480, chosen through the test scene's kept choices in a fresh home, the bare window and
# the program are started side by side on the same platform: an X server of Xvfb's when there
# is one, else Qt's offscreen platform. Once the program shows the live picture (the video
# window's title names the format) both are left to settle, then /proc/PID/smaps of both is
# read SAMPLES times half a second apart and the median of each figure printed, with the ratio
# program/bare:
#   Rss       every page in memory, shared library pages included
#   Private   pages no other process maps (clean and dirty)
#   Anon      anonymous pages: the heap, mmapped blocks, stacks, library data
#   Heap      the [heap] mapping alone (the main malloc arena)
#   Fonts     font files mapped in
# Memory the X server holds for the windows (pixmaps, the backing store's shared segment as the
# server's) is not the program's and not counted; a camera on the machine would be chosen
# before the test scene, so run this where there is none.
set -euo pipefail

usage() {
  echo "usage: $0 [BUILD] [--program PROGRAM] [--qpa xcb|offscreen] [--settle SECONDS]" \
    "[--samples N]" >&2
  exit 2
}
top=$(cd "$(dirname "$0")/.." && pwd)
build=$top/build/release
program=
qpa=
settle=3
samples=5
while [[ $# -gt 0 ]]; do
  case $1 in
    --program) [[ $# -ge 2 && -x $2 ]] || usage; program=$(realpath "$2"); shift 2 ;;
    --qpa) [[ $# -ge 2 && $2 =~ ^(xcb|offscreen)$ ]] || usage; qpa=$2; shift 2 ;;
    --settle) [[ $# -ge 2 && $2 =~ ^[0-9]+$ ]] || usage; settle=$2; shift 2 ;;
    --samples) [[ $# -ge 2 && $2 =~ ^[1-9][0-9]*$ ]] || usage; samples=$2; shift 2 ;;
    -*) usage ;;
    *) build=$(realpath -m "$1"); shift ;;
  esac
done
if [[ -z $qpa ]]; then
  qpa=offscreen
  command -v Xvfb >/dev/null && command -v xdotool >/dev/null && qpa=xcb
fi

if [[ ! -f $build/CMakeCache.txt ]]; then
  cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
grep -q '^CMAKE_BUILD_TYPE:STRING=Release$' "$build/CMakeCache.txt" ||
  echo "idle_memory.sh: $build is not a Release build; its figures say little" >&2
cmake --build "$build" -j "${KADRINO_BUILD_JOBS:-8}" --target kadrino bare_window >/dev/null
program=${program:-$build/src/kadrino}
bare=$build/bench/bare_window
# Pages of a file just written by the linker count as dirty until they reach the disk.
sync "$program" "$bare"

work=$(mktemp -d)
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "idle_memory.sh: $*" >&2; exit 1; }

export QT_QPA_PLATFORM=$qpa
if [[ $qpa == xcb ]]; then
  Xvfb -displayfd 3 -noreset -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
  pids+=($!)
  for _ in $(seq 1 50); do [[ -s $work/display ]] && break; sleep 0.1; done
  [[ -s $work/display ]] || fail "Xvfb did not start"
  DISPLAY=:$(head -n 1 "$work/display")
  export DISPLAY
fi

# Waits until the program's video window names the format; under offscreen, past the splash.
wait_for_live() { # title
  if [[ $qpa == offscreen ]]; then
    sleep 4
    return 0
  fi
  for _ in $(seq 1 150); do
    xdotool search --onlyvisible --name "^Kadrino: .*$1\$" >/dev/null 2>&1 && return 0
    sleep 0.2
  done
  local titles
  titles=$(xdotool search --name '^Kadrino' getwindowname %@ 2>/dev/null | tr '\n' '|' || true)
  fail "the video window never showed $1: $titles"
}

# One process's figures in kB, one sample: Rss Private Anon Heap Fonts.
read_smaps() { # pid
  python3 - "$1" <<'EOF'
import re, sys
figures = dict.fromkeys(("Rss", "Private", "Anon", "Heap", "Fonts"), 0)
name = ""
with open(f"/proc/{sys.argv[1]}/smaps") as smaps:
    for line in smaps:
        fields = line.split()
        if re.match(r"^[0-9a-f]+-[0-9a-f]+ ", line):
            name = fields[5] if len(fields) > 5 else ""
            continue
        key, value = fields[0].rstrip(":"), fields[1] if len(fields) > 1 else ""
        if not value.isdigit():
            continue
        kb = int(value)
        if key == "Rss":
            figures["Rss"] += kb
            if name == "[heap]":
                figures["Heap"] += kb
            if re.search(r"\.(ttf|otf|pfb|pcf(\.gz)?)$", name, re.I):
                figures["Fonts"] += kb
        elif key in ("Private_Clean", "Private_Dirty"):
            figures["Private"] += kb
        elif key == "Anonymous":
            figures["Anon"] += kb
print(" ".join(str(figures[k]) for k in ("Rss", "Private", "Anon", "Heap", "Fonts")))
EOF
}

# Starts a process in a fresh home of its own; prints nothing, appends to pids.
start_in_home() { # home command...
  local home=$1
  shift
  mkdir -p "$home/home" "$home/config/Kadrino" "$home/data" "$home/run" "$home/cwd"
  chmod 700 "$home/run"
  (cd "$home/cwd" && HOME=$home/home XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data \
     XDG_RUNTIME_DIR=$home/run exec "$@") >"$home/log" 2>&1 &
  pids+=($!)
}

printf '%-10s %-8s %9s %9s %9s %9s %9s\n' size process Rss Private Anon Heap Fonts
for size in 320x240 640x480; do
  width=${size%x*} height=${size#*x}
  home=$work/$size
  mkdir -p "$home/config/Kadrino"
  printf '[Driver0]\nDriver=Kadrino Test Scene\nFormat=24-bit RGB\nWidth=%s\nHeight=%s\n' \
    "$width" "$height" >"$home/config/Kadrino/drivers.ini"
  start_in_home "$work/bare-$size" "$bare"
  bare_pid=${pids[-1]}
  start_in_home "$home" "$program"
  program_pid=${pids[-1]}
  wait_for_live "24-bit RGB $width x $height"
  sleep "$settle"
  for ((i = 0; i < samples; i++)); do
    kill -0 "$program_pid" 2>/dev/null || fail "the program ended: $(tail -n 5 "$home/log")"
    kill -0 "$bare_pid" 2>/dev/null ||
      fail "the bare window ended: $(tail -n 5 "$work/bare-$size/log")"
    echo "bare $(read_smaps "$bare_pid")" >>"$work/samples-$size"
    echo "kadrino $(read_smaps "$program_pid")" >>"$work/samples-$size"
    sleep 0.5
  done
  kill "$bare_pid" "$program_pid"
  wait "$bare_pid" "$program_pid" 2>/dev/null || true
  python3 - "$size" "$work/samples-$size" <<'EOF'
import statistics, sys
size, path = sys.argv[1], sys.argv[2]
rows = {}
for line in open(path):
    who, *values = line.split()
    rows.setdefault(who, []).append([int(v) for v in values])
median = {who: [statistics.median(col) for col in zip(*samples)] for who, samples in rows.items()}
mb = lambda kb: f"{kb / 1024:8.1f}M"
for who in ("bare", "kadrino"):
    print(f"{size:<10} {who:<8} " + " ".join(f"{mb(v):>9}" for v in median[who]))
ratios = [p / b if b else float("nan") for p, b in zip(median["kadrino"], median["bare"])]
print(f"{size:<10} {'ratio':<8} " + " ".join(f"{r:8.2f}x" for r in ratios))
EOF
done
echo "platform $qpa, ${settle} s settled, median of $samples samples"
