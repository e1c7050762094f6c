#!/usr/bin/env bash
# The built program under Xvfb with the built-in test scene, driven by mouse and keys: a take of
# ten frames, a right click on In and "Mark as In Point" on the frame the counter shows as 3,
# Out trailing as it starts, the Loop button down and Play. Screen recordings of the video
# window, each picture told apart as a frame of the movie or the live scene, show the plays from
# In to the newest frame alternating with the live picture, also after one more Grab, and that a
# jump to # ends the loop.
# Usage: loop_under_xvfb.sh PROGRAM FRAMEMATCH
set -euo pipefail
PROGRAM=$(realpath "$1")
match=$(realpath "$2")
source "$(dirname "$0")/xvfb_session.sh"
launch_program

video=$(window_named '^Kadrino: ') || fail "the video window did not show the driver's status"
main=$(window_named '^Corvane$') || fail "no main window"
sleep 1

eval "$(xdotool getwindowgeometry --shell "$main")"
menu=$((HEIGHT - 291)) # the panels are 291 high below the menu bar
play=$((menu + 33 + 69))
jump=$((play + 54))
click() { xdotool mousemove --window "$main" "$1" "$2" click "${3:-1}"; sleep 0.3; }

xdotool windowfocus --sync "$main"
xdotool key space # Start, which has the focus
sleep 1
for _ in $(seq 1 9); do xdotool key Return; sleep 0.3; done
click 23 $((play + 41))  # seek to the first frame
click 103 $((play + 19)) # step forward
click 103 $((play + 19)) # step forward: the counter shows 3
click 20 $((jump + 17)) 3 # right button on In: its menu
xdotool key m             # &Mark as In Point
sleep 0.3
click 143 $((play + 31)) # Loop down
click 63 $((play + 19))  # Play

scratch=$XDG_DATA_HOME/Kadrino/scratch
eval "$(xdotool getwindowgeometry --shell "$video")"
# Writes for each picture of a recording of the video window a frame number of the movie, or L.
record() {
    local name=$1 seconds=$2
    rm -rf "$work/movie" "$work/$name" && mkdir -p "$work/movie" "$work/$name"
    ffmpeg -v error -i "$scratch/cx103.avi" "$work/movie/%04d.png"
    ffmpeg -v error -f x11grab -framerate 25 -video_size "${WIDTH}x${HEIGHT}" \
        -i "$DISPLAY+$X,$Y" -t "$seconds" "$work/$name/%04d.png"
    "$match" "$work/movie" "$work/$name" 1 1 $((WIDTH - 2)) $((HEIGHT - 2)) >"$work/$name.txt"
    echo "$name: $(cat "$work/$name.txt")"
}
# The plays in a recording, one line each: its frames in the order shown, the same frame once.
plays() {
    tr ' ' '\n' <"$work/$1.txt" | awk '
        $0 == "L" { if (run != "") print run; run = ""; last = ""; next }
        $0 != last { run = run (run == "" ? "" : " ") $0; last = $0 }
        END { if (run != "") print run }'
}
# The longest stretch of live pictures between two plays, in pictures.
live_between() {
    tr ' ' '\n' <"$work/$1.txt" | awk '
        $0 == "L" { n++; next }
        { if (seen && n > best) best = n; seen = 1; n = 0 }
        END { print best + 0 }'
}
# A play from In (frame 2) to the newest frame, each frame after the one before.
full_play() { awk -v last="$2" '$1 == 2 && $NF == last { ok = 1 } END { exit !ok }' <<<"$1"; }

record looping 5
full_play "$(plays looping)" 9 || fail "no play from In to the last frame: $(plays looping)"
[[ $(plays looping | wc -l) -ge 2 ]] || fail "the loop did not play again"
[[ $(live_between looping) -ge 15 ]] || fail "no live picture between the plays"

xdotool windowfocus --sync "$main"
xdotool key Return # one more Grab
record grabbed 5
full_play "$(plays grabbed)" 10 || fail "no play to the newest frame after the Grab: $(plays grabbed)"

eval "$(xdotool getwindowgeometry --shell "$main")"
click 53 $((jump + 17)) # the # button: a jump to frame 0
eval "$(xdotool getwindowgeometry --shell "$video")"
record jumped 5
tail=$(awk '{ n = 0; for (i = NF; i > 0 && $i == "L"; i--) n++; print n }' "$work/jumped.txt")
[[ $(plays jumped | grep -c '^2 ') -le 1 ]] || fail "the loop went on after the jump: $(plays jumped)"
[[ $tail -ge 50 ]] || fail "the live picture did not stay after the jump"
echo "ok: the loop plays In to the newest frame between live pictures, across a Grab; a jump ends it"
