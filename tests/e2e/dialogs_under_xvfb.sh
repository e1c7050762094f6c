#!/usr/bin/env bash
# Every dialog of the built program under Xvfb with a window manager, as a desktop shows it:
# - the window asks for no minimise and no maximise (its Motif functions) and has a fixed size,
#   and the window manager's allowed actions hold neither;
# - the caption is whole in a screenshot of the title bar the manager drew;
# - the frame is on the screen and centred on it;
# - it wears the program's icon, as the video window does.
# Usage: dialogs_under_xvfb.sh PROGRAM CAPTION_CHECK WINDOW_MANAGER
set -euo pipefail
program=$(realpath "$1")
caption_check=$(realpath "$2")
manager=$3
command -v "$manager" >/dev/null || { echo "SKIPPED: no $manager"; exit 77; }

PROGRAM=$program
source "$(dirname "$0")/xvfb_session.sh"
start_window_manager "$manager"
read -r screen_w screen_h < <(xdpyinfo | awk '/dimensions:/ { split($2, d, "x"); print d[1], d[2] }')

# Where a window and its frame are: client x y w h, frame left right top bottom.
geometry() {
    local extents
    extents=$(xprop -id "$1" _NET_FRAME_EXTENTS | sed -n 's/.*= //p' | tr -d ,)
    [[ -n $extents ]] || return 1
    xwininfo -id "$1" | awk -v e="$extents" '
        /Absolute upper-left X/ { x = $4 } /Absolute upper-left Y/ { y = $4 }
        /Width:/ { w = $2 } /Height:/ { h = $2 } END { print x, y, w, h, e }'
}
title_bar() { # screenshot of the title bar of window $1 into $2
    local x y w h l r t b
    read -r x y w h l r t b < <(geometry "$1")
    import -window root -crop "$((w + l + r))x$t+$((x - l))+$((y - t))" +repage "$2"
}
active_is() {
    for _ in $(seq 1 25); do
        [[ $(xdotool getactivewindow 2>/dev/null) == "$1" ]] && return 0
        xdotool windowactivate "$1" 2>/dev/null || true
        sleep 0.2
    done
    return 1
}

# The manager draws each caption in the title bar of a wide window first, and a blank one.
captions=("Capture Options" "Video Format" "Video Compression" "Video Source" "Palette Settings"
          "Preferences" "Load Preference Profile" "Save Preferences" "Window Size"
          "Set Trail Distance - OUT" "Kadrino")
reference() { # the title bar of a wide window captioned $1, into $2
    xmessage -title "$1" -geometry 900x60+40+600 "reference" 2>/dev/null &
    local pid=$! id
    id=$(window_named "^$1\$") || fail "no reference window '$1'"
    active_is "$id" || fail "the reference window '$1' is not active"
    sleep 0.3
    title_bar "$id" "$2"
    kill "$pid"
    wait "$pid" 2>/dev/null || true
}
mkdir -p "$work/bars"
reference "-" "$work/bars/blank.png"
for i in "${!captions[@]}"; do reference "${captions[$i]}" "$work/bars/ref$i.png"; done

launch_program
video=$(window_named '^Kadrino: ') || fail "the video window did not show the driver's status"
main=$(window_named '^Corvane$') || fail "no main window"
icon=$(xprop -id "$main" _NET_WM_ICON | md5sum)
[[ $(xprop -id "$video" _NET_WM_ICON | md5sum) == "$icon" ]] ||
    fail "the video window does not wear the program's icon"

checked=0
check_dialog() { # the dialog captioned $1 is open
    local caption=$1 id index functions actions x y w h l r t b
    id=$(window_named "^$caption\$") || fail "no dialog '$caption'"
    active_is "$id" || fail "'$caption' is not the active window"
    sleep 0.3
    functions=$(xprop -id "$id" _MOTIF_WM_HINTS | sed -n 's/.*= //p' | cut -d, -f2)
    (( (functions & 0x18) == 0 )) || fail "'$caption' asks for minimise or maximise ($functions)"
    xprop -id "$id" WM_NORMAL_HINTS | awk '/minimum size/ { min = $NF" "$(NF-2) }
        /maximum size/ { max = $NF" "$(NF-2) } END { exit !(min != "" && min == max) }' ||
        fail "'$caption' is not of a fixed size: $(xprop -id "$id" WM_NORMAL_HINTS | tr '\n' ' ')"
    actions=$(xprop -id "$id" _NET_WM_ALLOWED_ACTIONS)
    if grep -q -E 'MINIMIZE|MAXIMIZE' <<<"$actions"; then
        fail "$manager allows '$caption' $actions"
    fi
    # A loaded machine may take a while to place the frame: look again until it settles.
    local cx cy tries=0
    while :; do
        read -r x y w h l r t b < <(geometry "$id")
        cx=$(( (x - l) * 2 + w + l + r )) cy=$(( (y - t) * 2 + h + t + b ))
        (( x - l >= 0 && y - t >= 0 && x + w + r <= screen_w && y + h + b <= screen_h &&
           cx - screen_w <= 4 && screen_w - cx <= 4 && cy - screen_h <= 4 &&
           screen_h - cy <= 4 )) && break
        (( ++tries < 50 )) || break
        sleep 0.1
    done
    (( x - l >= 0 && y - t >= 0 && x + w + r <= screen_w && y + h + b <= screen_h )) ||
        fail "'$caption' is not on the screen: $w x $h at $x, $y"
    (( cx - screen_w <= 4 && screen_w - cx <= 4 && cy - screen_h <= 4 && screen_h - cy <= 4 )) ||
        fail "'$caption' is not centred: frame centre $((cx / 2)), $((cy / 2))"
    [[ $(xprop -id "$id" _NET_WM_ICON | md5sum) == "$icon" ]] ||
        fail "'$caption' does not wear the program's icon"
    for index in "${!captions[@]}"; do [[ ${captions[$index]} == "$caption" ]] && break; done
    title_bar "$id" "$work/bars/dialog$index.png"
    "$caption_check" "$work/bars/ref$index.png" "$work/bars/blank.png" \
        "$work/bars/dialog$index.png" >"$work/caption.txt" ||
        fail "'$caption' is cut in its title bar: $(cat "$work/caption.txt")"
    checked=$((checked + 1))
}
menu_keys() {
    xdotool windowfocus --sync "$main"
    xdotool key --delay 150 "$@"
}
close_with() { # closes the active dialog $1 with key $2 and waits until it is gone
    local id
    id=$(xdotool search --onlyvisible --name "^$1\$" | head -n 1)
    xdotool key "$2"
    for _ in $(seq 1 25); do xdotool search --onlyvisible --name "^$1\$" >/dev/null || return 0; sleep 0.2; done
    fail "'$1' did not close"
}

menu_keys alt+o c
check_dialog "Capture Options"
xdotool key alt+v
check_dialog "Video Format"
close_with "Video Format" Escape
active_is "$(window_named '^Capture Options$')" || fail "Capture Options did not come back"
xdotool key alt+p
check_dialog "Video Compression"
close_with "Video Compression" Escape
active_is "$(window_named '^Capture Options$')" || fail "Capture Options did not come back"
close_with "Capture Options" Escape
menu_keys alt+o s
check_dialog "Video Source"
close_with "Video Source" Escape
menu_keys alt+o p
check_dialog "Palette Settings"
xdotool key ctrl+a type x
xdotool key Return
check_dialog "Kadrino" # a message box: 'x' is not a valid integer value
close_with "Kadrino" Return
close_with "Palette Settings" Escape
menu_keys alt+o f
check_dialog "Preferences"
close_with "Preferences" Escape
menu_keys alt+o o
check_dialog "Load Preference Profile"
close_with "Load Preference Profile" Escape
menu_keys alt+o v
check_dialog "Save Preferences"
close_with "Save Preferences" Escape
menu_keys alt+p v
check_dialog "Window Size"
close_with "Window Size" Escape
read -r _ _ main_w main_h _ < <(geometry "$main")
xdotool mousemove --window "$main" 86 $((main_h - 291 + 33 + 69 + 54 + 17)) click 3
sleep 0.5
xdotool key s
check_dialog "Set Trail Distance - OUT"
close_with "Set Trail Distance - OUT" Escape
(( checked == ${#captions[@]} )) || fail "$checked dialogs checked, not ${#captions[@]}"
echo "ok under $manager: $checked dialogs without minimise or maximise, captions whole, centred"
