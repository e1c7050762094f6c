#!/usr/bin/env bash
# The onion skin in the built program under Xvfb, with the built-in test scene: after three
# frames are grabbed, the onion button down shows the Out frame blended into the live picture.
# Where the live picture stands still and the Out frame differs from it, the video window's
# pixels lie between the two pictures as the blend bar says (128: half way); at 0 the window
# shows the Out frame alone, which does not move; at 255 and with the button up, the live one.
# Usage: onion_under_xvfb.sh PROGRAM PICTURE_CHECK
set -euo pipefail
PROGRAM=$(realpath "$1")
check=$(realpath "$2")
source "$(dirname "$0")/xvfb_session.sh"
launch_program

source "$(dirname "$0")/onion_shots.sh"

video=$(window_named '^Kadrino: ') || fail "the video window did not show the driver's status"
main=$(window_named '^Corvane$') || fail "no main window"
eval "$(xdotool getwindowgeometry --shell "$main")"
onion() { xdotool mousemove --window "$main" 26 $((HEIGHT - 84)) click 1; } # last panel
blend_bar() { xdotool mousemove --window "$main" 60 $((HEIGHT - 84)) click 1; }
jump() { xdotool mousemove --window "$main" "$1" $((HEIGHT - 118)) click 1; } # the panel above
sleep 1

xdotool windowfocus --sync "$main"
xdotool key space           # Start, which has the focus: two frames
sleep 1
xdotool key Return          # Grab: the third, the Out frame
sleep 0.5

# Live pictures are taken around the blended ones, so that the still background of the live
# scene is known.
shot live1
onion                       # down, blend bar at 128
shot half
onion                       # up
shot live2
onion                       # down
blend_bar
xdotool windowfocus --sync "$main" # showing a picture may have moved the focus
xdotool key Home            # 0
shot stored1
shot stored2
jump 86                     # Out: the Out frame itself, as playback shows it
shot out
jump 119                    # Live, the onion still down
blend_bar
xdotool windowfocus --sync "$main"
xdotool key End             # 255
onion                       # up
shot live3
onion                       # down
shot full
onion                       # up: released
shot live4
shot live5

lives=("$work"/live?.png)
"$check" 128 "$work/stored1.png" "$work/half.png" "${lives[@]}" ||
    fail "at 128 the picture is not half way between the Out frame and the live picture"
"$check" 255 "$work/stored1.png" "$work/full.png" "${lives[@]}" ||
    fail "at 255 the picture is not the live one"
[[ $(moved stored1 stored2) == 0 ]] || fail "at 0 the picture moves: it is not the stored frame"
difference=$(compare -metric MAE "$work/stored1.png" "$work/out.png" null: 2>&1 | sed 's/.*(\(.*\))/\1/' || true)
awk -v d="$difference" 'BEGIN { exit !(d < 0.02) }' ||
    fail "at 0 the picture is not the Out frame (difference $difference)"
[[ $(moved live4 live5) != 0 ]] || fail "with the button released the picture stands still"
echo "ok: the Out frame blended into the live picture as the blend bar says (at 0, $difference from the Out frame)"
