# Shared by the scripts that match a movie's frames to the frames a take grabbed: hashes, the
# frame numbers of a movie, frames_say, which waits for the take's movie to hold frames, and
# grab_take, which starts the program and grabs a take of the test scene.
# Sourced after xvfb_session.sh; the grabbed frames' hashes are in $work/grabbed.txt, one a line.
scratch=$XDG_DATA_HOME/Kadrino/scratch

hashes() { ffmpeg -v error -i "$1" -f framemd5 - | awk '!/^#/ { print $NF }'; }
# Each frame of the movie as the number of the grabbed frame it is (from 1), or n for none.
grabbed_numbers() {
    hashes "$1" | awk 'NR == FNR { at[$1] = FNR; next } { printf "%s ", ($1 in at) ? at[$1] : "n" }' \
        "$work/grabbed.txt" -
}
frames_say() { # waits until the take's movie holds the frames $1, as "1 2 4 "
    for _ in $(seq 1 50); do
        cp "$scratch/cx103.avi" "$work/now.avi" 2>/dev/null &&
            [[ $(grabbed_numbers "$work/now.avi") == "$1" ]] && return 0
        sleep 0.2
    done
    return 1
}
grab_take() { # starts the program, grabs $1 frames and keeps their hashes; sets $main
    launch_program
    window_named '^Kadrino: ' >/dev/null || fail "no video window"
    main=$(window_named '^Corvane$') || fail "no main window"
    xdotool windowfocus --sync "$main"
    xdotool key space # Start, which has the focus
    sleep 1
    for _ in $(seq 2 "$1"); do
        xdotool key Return # Grab
        sleep 0.4
    done
    cp "$scratch/cx103.avi" "$work/grabbed.avi"
    hashes "$work/grabbed.avi" >"$work/grabbed.txt"
    local count
    count=$(wc -l <"$work/grabbed.txt")
    [[ $count == "$1" ]] || fail "the take has $count frames, not $1"
    [[ $(sort -u "$work/grabbed.txt" | wc -l) == "$1" ]] ||
        fail "the test scene's frames are not all different"
}
