# Shared by the scripts that run the built program under Xvfb: a fresh home, an X server of its
# own (SCREEN, 1024x768x24 unless set), launch_program, which starts PROGRAM in a temporary
# working folder, choose_video_format, which types keys into the Video Format dialog, and
# start_window_manager. Sourced.
work=$(mktemp -d)
cleanup() {
    [[ -n ${recorder_pid:-} ]] && kill "$recorder_pid" 2>/dev/null || true
    [[ -n ${app_pid:-} ]] && kill "$app_pid" 2>/dev/null || true
    [[ -n ${manager_pid:-} ]] && kill "$manager_pid" 2>/dev/null || true
    [[ -n ${xvfb_pid:-} ]] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAILED: $*" >&2
    echo "windows: $(xdotool search --name . getwindowname %@ 2>/dev/null | tr '\n' '|')" >&2
    tail -n 20 "$work/program.log" >&2 2>/dev/null || true
    exit 1
}

export HOME=$work/home XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config
export XDG_RUNTIME_DIR=$work/run QT_QPA_PLATFORM=xcb
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

# The server picks a free display itself, so that test scripts running at once never share one,
# and does not reset when its last client leaves, which would turn the next one away.
Xvfb -displayfd 3 -noreset -screen 0 "${SCREEN:-1024x768x24}" -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 1 50); do [[ -s $work/display ]] && break; sleep 0.1; done
[[ -s $work/display ]] || fail "Xvfb did not start"
export DISPLAY=:$(head -n 1 "$work/display")
xdpyinfo >/dev/null 2>&1 || fail "Xvfb does not answer on $DISPLAY"

window_named() { # waits for a window whose name matches, prints its id
    for _ in $(seq 1 300); do
        local id
        id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1 || true)
        if [[ -n $id ]]; then echo "$id"; return 0; fi
        sleep 0.2
    done
    return 1
}

choose_video_format() { # keys typed into Video Format, opened from Capture Options of window $1
    xdotool windowfocus --sync "$1"
    xdotool key --delay 150 alt+o c
    local options format
    options=$(window_named '^Capture Options$') || fail "no Capture Options dialog"
    xdotool windowfocus --sync "$options"
    xdotool key alt+v
    format=$(window_named '^Video Format$') || fail "no Video Format dialog"
    xdotool windowfocus --sync "$format"
    sleep 0.3
    xdotool key --delay 100 "${@:2}"
    sleep 0.5
    xdotool windowfocus --sync "$options"
    xdotool key Return
}

launch_program() {
    (cd "$work" && exec "$PROGRAM") >"$work/program.log" 2>&1 &
    app_pid=$!
}

start_window_manager() { # starts window manager $1 and waits until it manages the screen
    "$1" >"$work/manager.log" 2>&1 &
    manager_pid=$!
    for _ in $(seq 1 50); do
        xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && return 0
        sleep 0.1
    done
}
