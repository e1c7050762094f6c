#!/usr/bin/env bash
# Undo across a restart in the built program under Xvfb: a take of 5 frames of the test scene,
# the 3rd deleted on the frame strip, the program killed with SIGKILL. Started again, Start's
# rescue keeps the movie aside with its journal beside it; after that take is discarded, File >
# Continue Take... opens the rescued movie, Ctrl+Z undoes the delete, and Done saves: the saved
# movie holds the 5 grabbed frames, told apart by their decoded bytes, in their order.
# Usage: continue_under_xvfb.sh PROGRAM
set -euo pipefail
PROGRAM=$(realpath "$1")
source "$(dirname "$0")/xvfb_session.sh"
source "$(dirname "$0")/grabbed_frames.sh"

press() { # WINDOW KEYS...
    local w=$1; shift
    xdotool windowfocus --sync "$w" 2>/dev/null || true
    xdotool key "$@"
}
has_box() { xdotool search --onlyvisible --name '^Kadrino$' >/dev/null 2>&1; }
dialog_answer() { # TITLE NAME: types the name into the file dialog of that title
    local dialog
    dialog=$(window_named "^$1\$") || fail "no dialog '$1'"
    xdotool windowfocus --sync "$dialog"; sleep 0.5
    xdotool key ctrl+a
    xdotool type --delay 20 "$2"
    xdotool key Return
}

grab_take 5

xdotool key --delay 150 alt+f s # File > Frame Strip
strip=$(window_named '^Frame Strip$') || fail "no frame strip"
sleep 0.5
xdotool mousemove --window "$strip" $((2 * 84 + 43)) 30 click 1 # the 3rd frame
sleep 0.5
xdotool key Delete
frames_say "1 2 4 5 " || fail "after the delete: $(grabbed_numbers "$work/now.avi")"
[[ -f $scratch/cx105.jnl ]] || fail "the delete left no journal"
kill -KILL "$app_pid"; wait "$app_pid" 2>/dev/null || true
echo "ok: the 3rd frame deleted, the program killed"

launch_program
window_named '^Kadrino: ' >/dev/null || fail "no video window after the restart"
main=$(window_named '^Corvane$') || fail "no main window after the restart"
sleep 1
press "$main" space # Start: its rescue keeps the movie aside and says so
for _ in $(seq 1 50); do has_box && break; sleep 0.2; done
has_box || fail "Start did not say what it kept"
press "$(xdotool search --onlyvisible --name '^Kadrino$' | head -n 1)" Return; sleep 0.5
kept=$(cd "$scratch" && ls -- *unfinished*.avi) || fail "no unfinished movie kept"
[[ -f $scratch/${kept%.avi}.jnl ]] || fail "the journal was not kept beside $kept"
[[ $(grabbed_numbers "$scratch/$kept") == "1 2 4 5 " ]] ||
    fail "the kept movie holds $(grabbed_numbers "$scratch/$kept")"
echo "ok: Start's rescue kept $kept with its journal"

sleep 1
press "$main" Tab space # Done: the new take of one frame is discarded
save=$(window_named '^Save File As$') || fail "no save dialog for the new take"
xdotool windowfocus --sync "$save"; sleep 0.3
xdotool key Escape
for _ in $(seq 1 50); do window_named '^Kadrino: The take of 1 frame was moved' >/dev/null && break; sleep 0.2; done

press "$main" --delay 150 alt+f c # File > Continue Take...
dialog_answer 'Continue which take\?' "$scratch/$kept"
frames_say "1 2 4 5 " || fail "the take did not go on in the kept movie"
sleep 1
press "$main" ctrl+z
frames_say "1 2 3 4 5 " || fail "after Ctrl+Z: $(grabbed_numbers "$work/now.avi")"
echo "ok: Continue Take brought the undo history back and Ctrl+Z undid the delete"

press "$main" Tab space # Done
dialog_answer 'Save File As' "$work/continued.avi"
for _ in $(seq 1 50); do [[ -f "$work/continued.avi" ]] && break; sleep 0.2; done
[[ -f "$work/continued.avi" ]] || fail "the movie was not saved: $(cat "$work/program.log")"
saved=$(grabbed_numbers "$work/continued.avi")
[[ $saved == "1 2 3 4 5 " ]] || fail "the saved movie holds $saved"
[[ $(grabbed_numbers "$scratch/$kept") == "1 2 4 5 " ]] || fail "the kept movie was written"
echo "ok: the saved movie holds the 5 grabbed frames, the kept movie as it was"
