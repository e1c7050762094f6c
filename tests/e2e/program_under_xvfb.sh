#!/usr/bin/env bash
# The built program under Xvfb, on the X11 platform, with the built-in test scene: after the
# splash the video window shows the live scene, which moves; Start, two Grabs by the Enter key,
# Done and a file name typed into the save dialog give a movie of three frames; the test
# scene's format chosen in Video Format is in use again after the program is started again.
# Usage: program_under_xvfb.sh PROGRAM [SCREENSHOT_FOLDER]
set -euo pipefail
program=$(realpath "$1")
shots=${2:-}

PROGRAM=$program
source "$(dirname "$0")/xvfb_session.sh"
launch_program
deviation() { convert "$1" -colorspace Gray -format '%[fx:standard_deviation]' info:; }

video=$(window_named '^Kadrino: ') || fail "the video window did not show the driver's status"
sleep 1
import -window "$video" "$work/live1.png"
sleep 0.5
import -window "$video" "$work/live2.png"
awk -v d="$(deviation "$work/live1.png")" 'BEGIN { exit !(d > 0.02) }' || fail "the live picture is blank"
changed=$(compare -metric AE "$work/live1.png" "$work/live2.png" null: 2>&1 || true)
awk -v c="${changed%% *}" 'BEGIN { exit !(c > 0) }' || fail "the live picture does not move"

main=$(window_named '^Corvane$') || fail "no main window"
xdotool windowfocus --sync "$main"
xdotool key space           # Start, which has the focus
sleep 1
xdotool key Return          # Grab
sleep 0.5
xdotool key Return          # Grab
sleep 0.5
if [[ -n $shots ]]; then
    mkdir -p "$shots"
    import -window "$main" "$shots/main-window.png"
    import -window "$video" "$shots/video-window.png"
fi
xdotool key Tab space       # Done
dialog=$(window_named '^Save File As$') || fail "no save dialog"
xdotool windowfocus --sync "$dialog"
xdotool type --delay 20 "$work/take one.avi"
xdotool key Return
for _ in $(seq 1 50); do [[ -f "$work/take one.avi" ]] && break; sleep 0.2; done
[[ -f "$work/take one.avi" ]] || fail "the movie was not saved: $(cat "$work/program.log")"
frames=$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames \
    -of default=noprint_wrappers=1:nokey=1 "$work/take one.avi")
[[ $frames == 3 ]] || fail "ffprobe counts $frames frames, not 3"
[[ ! -e $XDG_DATA_HOME/Kadrino/scratch/cx103.avi ]] || fail "the working movie was left behind"
echo "ok: live picture shown and moving, 3 frames saved"

# The test scene's Video Format choice is in use again after a restart.
choose_video_format "$main" M Tab 6 Return # MJPG at 640 x 480
title_says() {
    for _ in $(seq 1 50); do
        xdotool getwindowname "$video" 2>/dev/null | grep -q -- "$1" && return 0
        sleep 0.2
    done
    return 1
}
title_says 'MJPG 640 x 480' || fail "the format was not chosen: $(xdotool getwindowname "$video")"
kill "$app_pid"
wait "$app_pid" 2>/dev/null || true
launch_program
video=$(window_named '^Kadrino: ') || fail "no video window after the restart"
title_says 'MJPG 640 x 480' || fail "after a restart the scene is $(xdotool getwindowname "$video")"
echo "ok: the test scene's format chosen, the program started again, the same format in use"
