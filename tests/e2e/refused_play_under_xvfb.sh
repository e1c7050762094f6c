#!/usr/bin/env bash
# A play the playback device refuses, in the built program under Xvfb with the test scene and
# the log on, driven by mouse and keys: a take of five frames, Out marked by hand on the second,
# In trailing at distance 0, one more Grab, so that In lies after Out, and Play. The log and the
# video window's title say why nothing played; the live picture is back, and every control works
# again: the steps, the seeks, Play All (to its end), Live and a Grab.
# Usage: refused_play_under_xvfb.sh PROGRAM
set -euo pipefail
PROGRAM=$(realpath "$1")
source "$(dirname "$0")/xvfb_session.sh"

cat >"$work/corvane.ini" <<'INI'
[Corvane]
Names=,Log
DefaultSetup=Log
[Log]
DebugView=1
INI
launch_program

video=$(window_named '^Kadrino: ') || fail "the video window did not show the driver's status"
main=$(window_named '^Corvane$') || fail "no main window"
log=$(window_named '^Zozu Razuva Debug Log$') || fail "no log window"
# A wide log window wraps no line, so that the lines of one step fit its line limit; it lies
# below the main window, which the clicks must reach.
xdotool windowmove --sync "$log" 0 470
xdotool windowsize --sync "$log" 1000 280
sleep 1

eval "$(xdotool getwindowgeometry --shell "$main")"
menu=$((HEIGHT - 291)) # the panels are 291 high below the menu bar
play=$((menu + 33 + 69))
jump=$((play + 54))
click() { xdotool mousemove --window "$main" "$1" "$2" click "${3:-1}"; sleep 0.4; }
key() { xdotool windowfocus --sync "$main"; xdotool key "$@"; sleep 0.4; }
logged() { # the log window's lines, as the clipboard gets them
    xdotool windowfocus --sync "$log"
    xdotool key ctrl+a ctrl+c
    sleep 0.3
    xclip -o -selection clipboard
}
expect_line() { # waits until the log holds the line; says what failed otherwise
    for _ in $(seq 1 20); do
        logged | grep -qxF -- "$1" && return 0
        sleep 0.3
    done
    fail "$2: the log lacks '$1'; it ends: $(logged | tail -n 30)"
}
frames() {
    ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames \
        -of default=noprint_wrappers=1:nokey=1 "$XDG_DATA_HOME/Kadrino/scratch/cx103.avi" 2>/dev/null
}

key space # Start, which has the focus
for _ in 1 2 3 4; do key Return; done
[[ $(frames) == 5 ]] || fail "the take holds $(frames) frames, not 5"
click 23 $((play + 41))   # seek to the first frame
click 103 $((play + 19))  # step forward: the second frame
click 86 $((jump + 17)) 3 # right button on Out: its menu
xdotool key m             # &Mark as Out Point
sleep 0.3
click 20 $((jump + 17)) 3 # right button on In
xdotool key t             # &Trailing: In follows the newest frame at distance 0
sleep 0.3
key Return # one more Grab: In on the sixth frame, Out on the second
[[ $(frames) == 6 ]] || fail "the Grab gave $(frames) frames"

click 63 $((play + 19)) # Play
expect_line '    Nothing played: In lies after Out.' "Play"
[[ $(xdotool getwindowname "$video") == 'Kadrino: Nothing played: In lies after Out.' ]] ||
    fail "the video window's title is '$(xdotool getwindowname "$video")'"

click 23 $((play + 19)) # step back from the live position
expect_line '    Mci Seek to Frame 5.' "step back"
click 23 $((play + 41)) # seek to the first frame
expect_line '    Mci Seek to Frame 0.' "seek to start"
click 103 $((play + 19)) # step forward
expect_line '    Mci Seek to Frame 1.' "step forward"
click 103 $((play + 41)) # seek to the end
expect_line '    Mci Seek to Frame 5.' "seek to end"
click 63 $((play + 41)) # Play All, which ends in a return to live
expect_line '    Playing AVI.' "Play All"
expect_line 'Mci Device Closed.' "the end of Play All"
click 20 $((jump + 17)) # a jump to In, then Live
expect_line '    Mci Seek to Frame 5.' "the jump to In"
click 119 $((jump + 17))
key Return
[[ $(frames) == 7 ]] || fail "the Grab after the refused play gave $(frames) frames"
echo "ok: a refused play says why, returns to live and leaves every control working"
