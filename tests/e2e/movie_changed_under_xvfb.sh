#!/usr/bin/env bash
# The built program under Xvfb, its movie changed by another hand in the middle of a take. A
# file renamed over the movie: the next grab refuses and says why, the other file stays as it
# is, and Done saves the take's frames whole from the movie the program still holds. A movie
# cut to half: the grab refuses likewise, and Done saves the frames it still holds whole.
# Usage: movie_changed_under_xvfb.sh PROGRAM
set -euo pipefail
PROGRAM=$(realpath "$1")
source "$(dirname "$0")/xvfb_session.sh"
scratch=$XDG_DATA_HOME/Kadrino/scratch
movie=$scratch/cx103.avi

frames_of() {
    ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames \
        -of default=noprint_wrappers=1:nokey=1 "$1"
}
frame_sums() { ffmpeg -v error -i "$1" -f framemd5 - | grep -v '^#'; }
press() { # WINDOW KEYS...
    local w=$1; shift
    xdotool windowfocus --sync "$w" 2>/dev/null || true
    xdotool key "$@"
}
has_box() { xdotool search --onlyvisible --name '^Kadrino$' >/dev/null 2>&1; }
# Waits for a message box, which Return closes. What it says is the shell tests' to check:
# Qt's message boxes give their text to no outside reader here.
close_box() {
    local box
    box=$(window_named '^Kadrino$') || fail "no message box: $1"
    press "$box" Return; sleep 0.5
    ! has_box || { press "$box" Return; sleep 0.5; }
}
grab_until() { # FRAMES: presses Return (Grab) until the movie holds that many frames
    for _ in $(seq 1 10); do
        [[ $(frames_of "$movie" 2>/dev/null) == "$1" ]] && return 0
        press "$main" Return; sleep 0.7
    done
    return 1
}
save_as() { # NAME: answers the save dialog
    local dialog
    dialog=$(window_named '^Save File As$') || fail "no save dialog"
    xdotool windowfocus --sync "$dialog"; sleep 0.5
    xdotool type --delay 20 "$1"
    xdotool key Return
    for _ in $(seq 1 50); do [[ -f $1 ]] && return 0; sleep 0.2; done
    fail "the movie was not saved as $1"
}
start_take() {
    for _ in $(seq 1 10); do
        press "$main" space; sleep 1
        has_box && return 0 # Start says what it found under the working name
        [[ -f $movie ]] && return 0
    done
    fail "Start did not begin a take"
}

launch_program
window_named '^Kadrino: ' >/dev/null || fail "no video window"
main=$(window_named '^Corvane$') || fail "no main window"
sleep 1
while has_box; do sleep 0.3; done # the splash

# A file of another program renamed over the movie of three frames.
start_take
grab_until 3 || fail "the take did not reach 3 frames"
cp "$movie" "$work/before.avi"
printf 'RIFF of another program, not a take\n' >"$work/stranger"
cp "$work/stranger" "$work/stranger.kept"
mv "$work/stranger" "$movie"
press "$main" Return; sleep 1
close_box "the grab into another file was not refused"
[[ $(frames_of "$work/before.avi") == 3 ]] || fail "the take did not hold 3 frames"
cmp -s "$movie" "$work/stranger.kept" || fail "the grab wrote into the other program's file"
press "$main" Tab space; sleep 1 # Done
close_box "Done did not say where it kept the movie"
save_as "$work/first take.avi"
cmp -s "$work/first take.avi" "$work/before.avi" || fail "the saved take differs from the movie"
[[ $(frames_of "$work/first take.avi") == 3 ]] || fail "the saved take has not 3 frames"
cmp -s "$movie" "$work/stranger.kept" || fail "Done changed the other program's file"

# Start moves the other program's file aside unchanged; the movie of the next take is cut.
start_take
close_box "Start did not say it moved the other file aside"
aside=$(ls "$scratch"/cx103-unfinished-*.avi)
cmp -s "$aside" "$work/stranger.kept" || fail "the other program's file was changed at Start"
grab_until 4 || fail "the second take did not reach 4 frames"
cp "$movie" "$work/before.avi"
truncate -s $(($(stat -c %s "$movie") / 2)) "$movie"
cut=$(stat -c %s "$movie")
press "$main" Return; sleep 1
close_box "the grab into a cut movie was not refused"
[[ $(stat -c %s "$movie") == "$cut" ]] || fail "the grab wrote into the cut movie"
press "$main" Tab space; sleep 1 # Done
close_box "Done did not say it mended the movie"
# The frames whose blocks lie below the cut: those followed by another frame that begins there.
kept=0
for next in $(ffprobe -v error -select_streams v:0 -show_entries packet=pos -of csv=p=0 \
        "$work/before.avi" | tail -n +2); do
    ((next <= cut)) && kept=$((kept + 1))
done
((kept >= 1 && kept < 4)) || fail "a cut at $cut bytes keeps $kept frames"
save_as "$work/second take.avi"
[[ $(frames_of "$work/second take.avi") == "$kept" ]] || fail "the saved take has not $kept frames"
[[ $(frame_sums "$work/second take.avi") == "$(frame_sums "$work/before.avi" | head -n "$kept")" ]] ||
    fail "the saved frames differ from the take's"
[[ $(ffmpeg -v error -i "$work/second take.avi" -f null - 2>&1) == "" ]] || fail "the saved take does not decode"
echo "ok: a replaced movie and a cut movie refused, the other file untouched, $((3 + kept)) frames saved whole"
