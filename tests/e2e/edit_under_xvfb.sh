#!/usr/bin/env bash
# The take's edits in the built program under Xvfb, driven by keys and the mouse: a take of 10
# frames of the test scene; on the frame strip the 4th frame is clicked and deleted with the
# Delete key, the 2nd is re-shot from the strip's menu; Ctrl+Z undoes the re-shoot, Ctrl+Y
# redoes it, and Done saves. The saved movie's frames, told apart by their decoded bytes, are
# the grabbed frames 1, 3, 5 to 10 with the re-shot frame in the 2nd place.
# Usage: edit_under_xvfb.sh PROGRAM
set -euo pipefail
PROGRAM=$(realpath "$1")
source "$(dirname "$0")/xvfb_session.sh"
source "$(dirname "$0")/grabbed_frames.sh"
grab_take 10

xdotool key --delay 150 alt+f s # File > Frame Strip
strip=$(window_named '^Frame Strip$') || fail "no frame strip"
height=$(xdotool getwindowgeometry --shell "$strip" | awk -F= '$1 == "HEIGHT" { print $2 }')
xdotool windowsize --sync "$strip" 900 "$height" # every frame in view, none scrolled away
sleep 0.5
cell() { echo $(($1 * 84 + 43)); } # the middle of the frame's thumbnail, counted from 0

xdotool mousemove --window "$strip" "$(cell 3)" 30 click 1
sleep 0.5
xdotool key Delete
frames_say "1 2 3 5 6 7 8 9 10 " || fail "after the delete: $(grabbed_numbers "$work/now.avi")"
echo "ok: the 4th frame deleted from the strip"

xdotool mousemove --window "$strip" "$(cell 1)" 30 click 1
sleep 0.5
xdotool click 3 # the strip's menu
sleep 0.5
xdotool key s # Re-shoot Frame
frames_say "1 n 3 5 6 7 8 9 10 " || fail "after the re-shoot: $(grabbed_numbers "$work/now.avi")"
hashes "$work/now.avi" | sed -n 2p >"$work/reshot.txt"
echo "ok: the 2nd frame re-shot"

xdotool key ctrl+z
frames_say "1 2 3 5 6 7 8 9 10 n " || fail "after the undo: $(grabbed_numbers "$work/now.avi")"
xdotool key ctrl+y
frames_say "1 n 3 5 6 7 8 9 10 " || fail "after the redo: $(grabbed_numbers "$work/now.avi")"
echo "ok: undone and redone"

xdotool windowfocus --sync "$main"
xdotool key Tab space # Done
dialog=$(window_named '^Save File As$') || fail "no save dialog"
xdotool windowfocus --sync "$dialog"
xdotool type --delay 20 "$work/edited.avi"
xdotool key Return
for _ in $(seq 1 50); do [[ -f "$work/edited.avi" ]] && break; sleep 0.2; done
[[ -f "$work/edited.avi" ]] || fail "the movie was not saved: $(cat "$work/program.log")"
saved=$(grabbed_numbers "$work/edited.avi")
[[ $saved == "1 n 3 5 6 7 8 9 10 " ]] || fail "the saved movie holds $saved"
[[ $(hashes "$work/edited.avi" | sed -n 2p) == "$(cat "$work/reshot.txt")" ]] ||
    fail "the 2nd frame is not the re-shot one"
frames=$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames \
    -of default=noprint_wrappers=1:nokey=1 "$work/edited.avi")
[[ $frames == 9 ]] || fail "ffprobe counts $frames frames, not 9"
echo "ok: the saved movie holds grabbed frames 1, 3, 5-10 and the re-shot frame 2nd"
