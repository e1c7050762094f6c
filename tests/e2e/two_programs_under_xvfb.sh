#!/usr/bin/env bash
# Two built programs under one Xvfb with one scratch folder: the second says the folder is in
# use, stands its windows aside from the first's and starts no take, while the first's take is
# saved intact. Once the first is killed in the middle of a take, the next program has the
# folder and keeps the unfinished movie.
# Usage: two_programs_under_xvfb.sh PROGRAM
set -euo pipefail
PROGRAM=$(realpath "$1")
source "$(dirname "$0")/xvfb_session.sh"
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    [[ -n ${xvfb_pid:-} ]] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
fail() { echo "FAILED: $*" >&2; for f in "$work"/*.log; do echo "== $f"; cat "$f"; done >&2; exit 1; }
scratch=$XDG_DATA_HOME/Kadrino/scratch

window_of() { # PID NAME: waits for a visible window of that program whose name matches
    for _ in $(seq 1 150); do
        local id
        id=$(xdotool search --all --onlyvisible --pid "$1" --name "$2" 2>/dev/null | head -n 1 || true)
        if [[ -n $id ]]; then echo "$id"; return 0; fi
        sleep 0.2
    done
    return 1
}
start_program() { # NAME: starts the program, prints its pid
    (cd "$work" && exec "$PROGRAM") >"$work/$1.log" 2>&1 &
    echo $!
}
press() { # WINDOW KEYS...
    local w=$1; shift
    xdotool windowfocus --sync "$w" 2>/dev/null || true
    xdotool key "$@"
}
has_box() { xdotool search --all --onlyvisible --pid "$1" --name '^Kadrino$' >/dev/null 2>&1; }
holds_folder() { # PID: waits until that program holds the scratch folder's lock and its splash
                  # (a window named as the message boxes are) has gone
    for _ in $(seq 1 150); do
        [[ $(cat "$scratch/kadrino.lock" 2>/dev/null) == "$1" ]] && ! has_box "$1" &&
            window_of "$1" '^Kadrino: ' >/dev/null && { sleep 1; return 0; }
        sleep 0.2
    done
    return 1
}
until_pressed() { # WINDOW CHECK...: presses space (Start) until CHECK holds; keys sent to a
                  # window without a window manager now and then miss it
    local w=$1; shift
    for _ in $(seq 1 10); do
        press "$w" space; sleep 1
        "$@" && return 0
    done
    return 1
}
holds_frames() { [[ $(frames_of "$scratch/cx103.avi" 2>/dev/null) == "$1" ]]; }
frames_of() {
    ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames \
        -of default=noprint_wrappers=1:nokey=1 "$1"
}

# The first program takes the folder and grabs three frames.
first=$(start_program first); pids+=("$first")
first_main=$(window_of "$first" '^Corvane$') || fail "no main window of the first program"
holds_folder "$first" || fail "the first program does not hold the scratch folder"
until_pressed "$first_main" holds_frames 1 || fail "the first program starts no take"
press "$first_main" Return; sleep 0.5
press "$first_main" Return; sleep 0.5
[[ $(frames_of "$scratch/cx103.avi") == 3 ]] || fail "the first program's take does not hold 3 frames"
before=$(md5sum <"$scratch/cx103.avi")

# The second one says the folder is in use, and its Start starts nothing.
second=$(start_program second); pids+=("$second")
box=$(window_of "$second" '^Kadrino$') || fail "the second program did not say the folder is in use"
press "$box" Return; sleep 0.5
second_main=$(window_of "$second" '^Corvane$') || fail "no main window of the second program"
# Its windows stand aside, so that the two programs are seen as two.
at() { xdotool getwindowgeometry "$1" | awk '/Position:/ { print $2 }'; }
first_video=$(window_of "$first" '^Kadrino: ') || fail "no video window of the first program"
second_video=$(window_of "$second" '^Kadrino: ') || fail "no video window of the second program"
[[ $(at "$first_main") != "$(at "$second_main")" ]] || fail "the main windows lie on one another at $(at "$first_main")"
[[ $(at "$first_video") != "$(at "$second_video")" ]] || fail "the video windows lie on one another at $(at "$first_video")"
press "$second_main" space; sleep 1
box=$(window_of "$second" '^Kadrino$') || fail "the second program's Start said nothing"
press "$box" Return; sleep 0.5
[[ $(md5sum <"$scratch/cx103.avi") == "$before" ]] || fail "the second program changed the movie"
ls "$scratch" | grep -q unfinished && fail "the second program moved the movie aside"

# The first one's take is saved intact.
kill "$second"; wait "$second" 2>/dev/null || true
press "$first_main" Tab space
dialog=$(window_of "$first" '^Save File As$') || fail "no save dialog"
xdotool windowfocus --sync "$dialog"; sleep 1
xdotool type --delay 20 "first take.avi" # in the dialog's folder, the working directory
xdotool key Return
for _ in $(seq 1 50); do [[ -f "$work/first take.avi" ]] && break; sleep 0.2; done
[[ $(frames_of "$work/first take.avi") == 3 ]] || fail "the first take was not saved with 3 frames"

# Killed in the middle of a take, the first program frees the folder for the next one.
until_pressed "$first_main" holds_frames 1 || fail "the first program's second take"
press "$first_main" Return
for _ in $(seq 1 25); do holds_frames 2 && break; sleep 0.2; done
holds_frames 2 || fail "the first program's second take did not grow"
kill -KILL "$first"; wait "$first" 2>/dev/null || true
third=$(start_program third); pids+=("$third")
third_main=$(window_of "$third" '^Corvane$') || fail "no main window of the third program"
holds_folder "$third" || fail "the killed program's folder was not freed"
until_pressed "$third_main" has_box "$third" ||
    fail "the third program did not keep the unfinished movie"
kept=$(ls "$scratch" | grep unfinished) || fail "no unfinished movie kept"
[[ $(frames_of "$scratch/$kept") == 2 ]] || fail "the unfinished movie does not hold its 2 frames"
echo "ok: one program per scratch folder, the first take saved, the folder freed by a kill"
