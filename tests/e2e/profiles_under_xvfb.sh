#!/usr/bin/env bash
# Hot keys and preference profiles in the built program under Xvfb, driven by keys as a user
# would: the Preferences dialog sets hot keys, which work at once also in the video window, and
# the loop delay; the Window Size dialog sets the picture size; the Save dialog keeps them as the
# startup profile in corvane.ini of the working directory.
# After a restart the startup profile is in place while the program starts; a profile loaded
# and saved again under another name gives back its settings (the step sync box only changes at
# start-up).
# Usage: profiles_under_xvfb.sh PROGRAM
set -euo pipefail
program=$(realpath "$1")

PROGRAM=$program SCREEN=1280x1024x24
source "$(dirname "$0")/xvfb_session.sh"
fail() {
    echo "FAILED: $*" >&2
    [[ -f $work/corvane.ini ]] && { echo "--- corvane.ini" >&2; cat "$work/corvane.ini" >&2; }
    [[ -f $work/program.log ]] && { echo "--- program.log" >&2; cat "$work/program.log" >&2; }
    exit 1
}

window_gone() { # waits until no visible window has the name
    for _ in $(seq 1 50); do
        xdotool search --onlyvisible --name "$1" >/dev/null 2>&1 || return 0
        sleep 0.2
    done
    return 1
}
size_of() { xdotool getwindowgeometry "$1" | awk '/Geometry:/ { print $2 }'; }
differing() { compare -metric AE "$1" "$2" null: 2>&1 | awk '{ print $1 }'; }
frames_of_take() { # the frames of the take's movie on the scratch drive
    ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames \
        -of default=noprint_wrappers=1:nokey=1 "$XDG_DATA_HOME/Kadrino/scratch/cx103.avi" 2>/dev/null
}
wait_frames() { # waits until the take's movie holds the given number of frames
    for _ in $(seq 1 50); do [[ $(frames_of_take) == "$1" ]] && return 0; sleep 0.2; done
    return 1
}
section() { # the key=value lines of one section of corvane.ini
    tr -d '\r' <"$work/corvane.ini" | awk -v s="[$1]" '/^\[/ { on = ($0 == s); next } on'
}
start_program() {
    launch_program
    video=$(window_named '^Kadrino: ') || fail "the video window did not show the driver's status"
    main=$(window_named '^Corvane$') || fail "no main window"
}
stop_program() {
    kill "$app_pid"
    wait "$app_pid" 2>/dev/null || true
    app_pid=
}
menu() { # opens a main-window menu item by its mnemonics, waits for the dialog it shows
    xdotool windowfocus --sync "$main"
    xdotool key --delay 150 "alt+$1" "$2"
    dialog=$(window_named "$3") || fail "no dialog $3"
    xdotool windowfocus --sync "$dialog"
    sleep 0.3
}

# First start: no INI file, so the read defaults.
start_program
[[ $(size_of "$video") == 162x122 ]] || fail "the video window starts at $(size_of "$video")"

# The picture size, as the Window Size dialog sets it.
menu p v '^Window Size$'
xdotool key ctrl+a && xdotool type --delay 30 320
xdotool key Tab ctrl+a && xdotool type --delay 30 240
xdotool key Return
window_gone '^Window Size$' || fail "the Window Size dialog stayed open"
sleep 1
[[ $(size_of "$video") == 322x242 ]] || fail "the video window is $(size_of "$video")"

# Hot keys and the loop delay in the Preferences dialog: the first showing has the Grab field.
menu o f '^Preferences$'
xdotool key --delay 100 g                          # Grab: G
xdotool key --delay 100 shift+Tab Right Tab Tab Tab k # Play page, Loop: K
xdotool key --delay 100 Tab b                      # Step Backward One Frame: B
xdotool key --delay 100 shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab Right Right Tab
xdotool key ctrl+a && xdotool type --delay 30 2500
xdotool key Return
window_gone '^Preferences$' || fail "the Preferences dialog stayed open"

# The keys work at once, also while the video window has the focus: Grab (Start, then Grab),
# Loop on and off (its button goes down and up again), step back (a still stored frame).
xdotool windowfocus --sync "$video"
xdotool key g
wait_frames 1 || fail "the Grab key did not start a take"
xdotool key g
wait_frames 2 || fail "the Grab key did not grab: $(frames_of_take) frames"
sleep 0.5
import -window "$main" "$work/main1.png"
xdotool key k
sleep 0.5
import -window "$main" "$work/main2.png"
xdotool key k
sleep 0.5
import -window "$main" "$work/main3.png"
[[ $(differing "$work/main1.png" "$work/main2.png") -gt 0 ]] || fail "the Loop key left the Loop button up"
[[ $(differing "$work/main1.png" "$work/main3.png") == 0 ]] || fail "the Loop key did not end the loop"
xdotool key b
sleep 1
import -window "$video" "$work/still1.png"
sleep 0.5
import -window "$video" "$work/still2.png"
[[ $(differing "$work/still1.png" "$work/still2.png") == 0 ]] || fail "the step back key shows no stored frame"
# Done, and the movie discarded, before the profile is saved (the menu is closed during a take).
xdotool windowfocus --sync "$main"
xdotool key Tab space
done_dialog=$(window_named '^Save File As$') || fail "no save dialog at Done"
xdotool windowfocus --sync "$done_dialog"
xdotool key Escape
window_gone '^Save File As$' || fail "the save dialog stayed open"
sleep 0.5

# Saved as the startup profile.
menu o v '^Save Preferences$'
# The list's one empty entry equals the missing startup profile, so the box comes ticked.
xdotool type --delay 30 Scene
xdotool key Return
window_gone '^Save Preferences$' || fail "the Save dialog stayed open"
[[ -f $work/corvane.ini ]] || fail "no corvane.ini in the working directory"
tr -d '\r' <"$work/corvane.ini" | grep -qx 'Names=,Scene' || fail "Names is not ,Scene"
tr -d '\r' <"$work/corvane.ini" | grep -qx 'DefaultSetup=Scene' || fail "no startup profile"
# The design's 31 keys, then the export's 8, the edit commands' 8 and the onion's 6 in blocks of
# their own.
edit_keys='^(Undo|Redo|DeleteFrames|DuplicateFrame|ReshootFrame|InsertLiveFrame|CutFrames|PasteFrames)HotKey='
[[ $(section Scene | head -n 31 | grep -Ec -e ^Export -e ^Onion -e "$edit_keys") == 0 &&
    $(section Scene | sed -n 32,39p | grep -c ^Export) == 8 &&
    $(section Scene | sed -n 40,47p | grep -Ec "$edit_keys") == 8 &&
    $(section Scene | sed -n 48,53p | grep -c ^Onion) == 6 && $(section Scene | wc -l) == 53 ]] ||
    fail "the profile holds $(section Scene | wc -l) keys, not 31, 8 for the export, 8 for the edits and 6 for the onion"
for kv in VideoWindowWidth=320 VideoWindowHeight=240 LoopDelay=2500 GrabHotKey=G LoopHotKey=K \
    StepBackHotKey=B PlayHotKey= ScratchDrive=c; do
    section Scene | grep -qx "$kv" || fail "the saved profile lacks $kv"
done
stop_program

# A second profile with every setting away from its default, as another session left it.
cat >>"$work/corvane.ini" <<'INI'
[Full]
DebugView=1
GrabFrames=3
SyncStepToGrab=0
InTrailDistance=2
OutTrailDistance=4
NumTrailDistance=6
FramesPerSecond=24
LoopOn=1
LoopDelay=750
VideoWindowWidth=200
VideoWindowHeight=150
InTrailing=1
OutTrailing=0
NumTrailing=1
ScratchDrive=c
GrabHotKey=Ctrl+G
DoneHotKey=F9
PlayHotKey=Shift+P
PlayAllHotKey=A
LoopHotKey=Alt+L
StepForwardHotKey=Right
StepBackHotKey=Left
SeekBeginningHotKey=Home
SeekEndHotKey=End
MarkInHotKey=Shift+Ctrl+I
MarkOutHotKey=Shift+Ctrl+O
MarkNumHotKey=Shift+Ctrl+N
JumpInHotKey=F2
JumpOutHotKey=F3
JumpNumHotKey=F4
JumpLiveHotKey=Space
INI
sed -i 's/^Names=,Scene\r$/Names=,Scene,Full\r/' "$work/corvane.ini"

# Second start: the startup profile is in place before the video window shows.
start_program
[[ $(size_of "$video") == 322x242 ]] || fail "the startup profile's size is not in place: $(size_of "$video")"

# Loading Full and saving it as Again gives back its settings.
menu o o '^Load Preference Profile$'
xdotool key --delay 100 Down Return
window_gone '^Load Preference Profile$' || fail "the Load dialog stayed open"
sleep 1
[[ $(size_of "$video") == 202x152 ]] || fail "the loaded size is not in place: $(size_of "$video")"
menu o v '^Save Preferences$'
xdotool type --delay 30 Again
xdotool key Return
window_gone '^Save Preferences$' || fail "the Save dialog stayed open"
tr -d '\r' <"$work/corvane.ini" | grep -qx 'Names=,Scene,Full,Again' || fail "Again is not listed"
# A load leaves the step sync box as it is, so Again holds the box's tick from the startup.
diff <(section Full | grep -v ^SyncStepToGrab=) \
    <(section Again | grep -v -e ^SyncStepToGrab= -e ^Export -e ^Onion | grep -Ev "$edit_keys") \
    >"$work/diff.txt" || fail "Again differs from Full: $(cat "$work/diff.txt")"
section Again | grep -qx SyncStepToGrab=1 || fail "the step sync box was changed by the load"
[[ $(section Again | wc -l) == 53 ]] || fail "Again holds $(section Again | wc -l) keys"

# The loaded hot keys are the ones that work: Ctrl+G starts a take.
xdotool windowfocus --sync "$video"
xdotool key ctrl+g
for _ in $(seq 1 50); do [[ $(frames_of_take) -gt 0 ]] 2>/dev/null && break; sleep 0.2; done
[[ $(frames_of_take) -gt 0 ]] 2>/dev/null || fail "the loaded Grab key did not start a take"
tr -d '\r' <"$work/corvane.ini" | grep -qx 'DefaultSetup=Scene' || fail "the startup profile changed"
echo "ok: profile saved, startup profile applied while starting, a loaded profile saved again is the same"
