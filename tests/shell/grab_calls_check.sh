#!/usr/bin/env bash
# Counts, from outside with strace, the calls a grab makes on the two working files (the play
# file and the capture file, capture side included) and fails when a grab with the program's
# flush makes more than the most allowed. Usage: grab_calls_check.sh TAKE_DRIVER MOST
set -euo pipefail
driver=$1 most=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The calls on the working files of a take of that many grabs; -y names each call's file.
calls() {
  mkdir "$work/d$1"
  ASAN_OPTIONS=detect_leaks=0 QT_QPA_PLATFORM=offscreen \
    strace -f -y -o "$work/trace$1" "$driver" "$work/d$1" "$1" >"$work/out$1" 2>&1 ||
    { echo "the take of $1 grabs failed:"; cat "$work/out$1"; exit 1; }
  grep -q "^FRAMES $1\$" "$work/out$1" || { echo "the take did not reach $1 frames"; exit 1; }
  grep -E 'cx10[34]\.(avi|tmp)' "$work/trace$1" | grep -vc 'resumed>' || true
}

# Ten grabs more than one: what the take's start and end do falls out of the difference.
one=$(calls 1)
eleven=$(calls 11)
per_grab=$(( (eleven - one) / 10 ))
echo "file calls in ten grabs: $(( eleven - one )) (at most $(( 10 * most )))"
if (( eleven - one > 10 * most )); then
  echo "calls of the last take on the working files:"
  grep -E 'cx10[34]\.(avi|tmp)' "$work/trace11" | tail -n $(( 2 * per_grab ))
  exit 1
fi
