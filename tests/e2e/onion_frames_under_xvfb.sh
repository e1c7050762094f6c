#!/usr/bin/env bash
# The onion of several frames in the built program under Xvfb, with the built-in test scene at
# 24 bits: a take of six frames, three frames in the onion at the default fade (weights 147,
# 73 and 36 of 256). Each of the three frames is shot as playback shows it; where the live
# scene stands still, the video window's pixels must be the blend of the live picture with the
# weighted sum of the three. After a play with looping off the onion button is up and the
# live picture shows unblended; a click brings both back. Pinned to # on the Out frame, the
# same ghost shows after a jump to In.
# Usage: onion_frames_under_xvfb.sh PROGRAM PICTURE_CHECK
set -euo pipefail
PROGRAM=$(realpath "$1")
check=$(realpath "$2")
source "$(dirname "$0")/xvfb_session.sh"
launch_program

source "$(dirname "$0")/onion_shots.sh"
button_shot() { # the onion button as the main window shows it
    import -window "$main" -crop 44x24+4+$((HEIGHT - 96)) +repage "$work/$1.png"
}

video=$(window_named '^Kadrino: ') || fail "the video window did not show the driver's status"
main=$(window_named '^Corvane$') || fail "no main window"
eval "$(xdotool getwindowgeometry --shell "$main")"
menu=$((HEIGHT - 291)) # the panels are 291 high below the menu bar
play=$((menu + 33 + 69))
jump=$((play + 54))
click() { xdotool mousemove --window "$main" "$1" "$2" click 1; sleep 0.5; }
onion() { xdotool mousemove --window "$main" 26 $((HEIGHT - 84)) click 1; sleep 0.3; }
key() { xdotool windowfocus --sync "$main"; xdotool key "$@"; sleep 0.5; }
sleep 1

button_shot up
xdotool mousemove --window "$main" 30 $((HEIGHT - 58)) click --repeat 2 4 # the frame count: 3
sleep 0.3
key space # Start, which has the focus
sleep 1
# Grab until the take is six frames, the last the Out frame
for _ in 1 2 3 4 5 6; do
    xdotool search --name '^Kadrino: 6 frames captured' >/dev/null && break
    key Return
    sleep 0.5
done
window_named '^Kadrino: 6 frames captured' >/dev/null || fail "the take is not six frames"

click 86 $((jump + 17)) # Out: frame 6 as playback shows it
shot f6
click 23 $((play + 19)) # step back
shot f5
click 23 $((play + 19))
shot f4
click 119 $((jump + 17)) # Live

shot live1
onion # down, blend bar at 128: the live picture and the ghost of frames 4 to 6
shot half
button_shot down
xdotool mousemove --window "$main" 60 $((HEIGHT - 84)) click 1 # the blend bar
xdotool windowfocus --sync "$main"
xdotool key Home # 0: the ghost alone
shot ghost
onion # up
shot live2
shot live3
lives=("$work"/live?.png)
three="$work/f6.png:147,$work/f5.png:73,$work/f4.png:36"
"$check" 128 "$three" "$work/half.png" "${lives[@]}" ||
    fail "the picture is not the blend of the live one with the three frames' ghost"
"$check" 0 "$three" "$work/ghost.png" "${lives[@]}" || fail "at 0 the picture is not the ghost"
! "$check" 0 "$work/f6.png:256,$work/f5.png:0" "$work/ghost.png" "${lives[@]}" >/dev/null ||
    fail "the ghost cannot be told from the Out frame alone"

onion # down again, the blend bar still at 0
click 63 $((play + 19)) # Play, looping off: the device closes at the end
sleep 2
shot after
button_shot after_play
shot live4
shot after2
sleep 1
shot after3
[[ $(moved after_play up) == 0 ]] || fail "after the play the onion button is not up"
[[ $(moved after_play down) != 0 ]] || fail "after the play the onion button looks down"
# The ball may cross the ghost's pixels in a shot; not in all three, taken apart.
for picture in after after2 after3; do
    "$check" 256 "$three" "$work/$picture.png" "$work/live3.png" "$work/live4.png" && break
    [[ $picture == after3 ]] && fail "after the play the live picture is blended"
done
onion # down: the Out frame's ghost again
shot again
button_shot down_again
[[ $(moved down_again down) == 0 ]] || fail "a click after the play did not bring the button down"
"$check" 0 "$three" "$work/again.png" \
    "$work/live3.png" "$work/live4.png" || fail "a click after the play did not blend the ghost"

# Pinned to # on the Out frame, the ghost stays that frame's after a jump to In.
click 86 $((jump + 17)) # Out
xdotool mousemove --window "$main" 53 $((jump + 17)) click 3 # the # marker's menu
sleep 0.5
xdotool key m # Mark as # Point: the cursor's frame
sleep 0.3
xdotool mousemove --window "$main" 100 $((HEIGHT - 14)) click 1 # Pin to #
sleep 0.3
click 20 $((jump + 17)) # In: frame 1 as playback shows it
click 119 $((jump + 17)) # Live
shot pinned
"$check" 0 "$three" "$work/pinned.png" "$work/live3.png" "$work/live4.png" ||
    fail "pinned to #, the ghost did not stay the Out frame's after a jump to In"
echo "ok: the live picture blended with the ghost of three frames; the button up after a play;"
echo "ok: pinned to #, the ghost stays"
