#!/usr/bin/env bash
# Digits typed into the Window Size dialog while digits are hot keys (5, 0, 8 and 2 from the
# startup profile), in the built program under Xvfb. Opened from the Special menu the dialog is
# modal and its fields take every digit: 320 and 240 give a 320 x 240 picture, also after the
# video window's pop-up has shown the dialog, and while that showing is still open. Shown from the
# pop-up the dialog does not block, and a hot key never reaches its fields: of 1424 typed there,
# the field gets 144.
# Usage: size_dialog_keys_under_xvfb.sh PROGRAM
set -euo pipefail
PROGRAM=$(realpath "$1")
source "$(dirname "$0")/xvfb_session.sh"

cat >"$work/corvane.ini" <<'INI'
[Corvane]
Names=,Digits
DefaultSetup=Digits
[Digits]
PlayHotKey=5
PlayAllHotKey=0
SeekBeginningHotKey=8
SeekEndHotKey=2
INI
launch_program
video=$(window_named '^Kadrino: ') || fail "the video window did not show the driver's status"
main=$(window_named '^Corvane$') || fail "no main window"
sleep 1

size_of() { xdotool getwindowgeometry "$1" | awk '/Geometry:/ { print $2 }'; }
window_gone() {
    for _ in $(seq 1 50); do
        xdotool search --onlyvisible --name "$1" >/dev/null 2>&1 || return 0
        sleep 0.2
    done
    return 1
}
expect_size() { # waits for the video window's outer size, a 1-pixel frame around the picture
    for _ in $(seq 1 25); do [[ $(size_of "$video") == "$1" ]] && return 0; sleep 0.2; done
    fail "$2: the video window is $(size_of "$video"), not $1"
}
type_size() { # into the dialog that has the focus: width, Tab, height, then Enter for OK
    xdotool key ctrl+a && xdotool type --delay 40 "$1"
    xdotool key Tab ctrl+a && xdotool type --delay 40 "$2"
    xdotool key Return
}
from_menu() {
    xdotool windowfocus --sync "$main"
    xdotool key --delay 150 alt+p v
    dialog=$(window_named '^Window Size$') || fail "no Window Size dialog from the Special menu"
    xdotool windowfocus --sync "$dialog"
    sleep 0.3
}
from_popup() {
    xdotool mousemove --window "$video" 40 40 click 3
    sleep 0.4
    xdotool key s # &Size...
    dialog=$(window_named '^Window Size$') || fail "no Window Size dialog from the pop-up"
    xdotool windowfocus --sync "$dialog"
    sleep 0.3
}

expect_size 162x122 "at the start"
from_menu
type_size 320 240
window_gone '^Window Size$' || fail "the Window Size dialog stayed open"
expect_size 322x242 "320 x 240 from the Special menu"

from_popup
type_size 176 1424
window_gone '^Window Size$' || fail "the Window Size dialog stayed open"
expect_size 178x146 "176 and 1424 from the pop-up, where 2 is Seek To End's"

from_menu
type_size 320 240
window_gone '^Window Size$' || fail "the Window Size dialog stayed open"
expect_size 322x242 "320 x 240 from the Special menu after the pop-up"

from_popup # left open
from_menu
type_size 320 200
window_gone '^Window Size$' || fail "the Window Size dialog stayed open"
expect_size 322x202 "320 x 200 from the Special menu over the pop-up's dialog"
echo "ok: from the Special menu every digit reaches the Window Size dialog; from the pop-up a hot key never does"
