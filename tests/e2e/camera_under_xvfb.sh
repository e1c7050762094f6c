#!/usr/bin/env bash
# The built program under Xvfb with a camera: the fake V4L2 camera preloaded below the real
# libv4l2, at /dev/video0 of a /dev that only this test sees (an overlay in a mount namespace
# of its own). Driven by keys as a user would, and checked from outside: the camera's event
# log says what the device was told and when each frame was made, ffprobe and ffmpeg read the
# movies, and each picture shows the camera's frame counter.
# - A take of 5 grabs in YUY2: the counters go up, each frame made after its key press.
# - Video Format: MJPG at 160 x 120 and 15 fps reaches the camera and the movie's header; a take
#   of 5 grabs in MJPG whose grabs meet damaged frames keeps only whole ones.
# - The camera unplugged in the middle of a take and plugged back in: the take goes on, and
#   the frames grabbed before the unplug stay whole; unplugged during the preview, Reconnect
#   brings the picture back.
# - The program started again: the camera is in the format, size and rate chosen before.
# Usage: camera_under_xvfb.sh PROGRAM FAKE_CAMERA_LIBRARY COUNTER_READER
set -euo pipefail
program=$(realpath "$1")
fake=$(realpath "$2")
counters=$(realpath "$3")

if [[ -z ${CAMERA_NAMESPACE:-} ]]; then
    userns=()
    [[ $(id -u) -eq 0 ]] || userns=(--map-root-user)
    if ! unshare "${userns[@]}" --mount true 2>/dev/null; then
        echo "SKIPPED: no mount namespace for a /dev of the test's own"
        exit 77
    fi
    CAMERA_NAMESPACE=1 exec unshare "${userns[@]}" --mount "$0" "$@"
fi
overlay=$(mktemp -d)
mkdir "$overlay/upper" "$overlay/work"
if ! mount -t overlay overlay -o "lowerdir=/dev,upperdir=$overlay/upper,workdir=$overlay/work" /dev; then
    echo "SKIPPED: /dev cannot be overlaid here"
    exit 77
fi

PROGRAM=$program
source "$(dirname "$0")/xvfb_session.sh"
camera=$work/camera
mkdir -p "$camera"
fail() {
    echo "FAILED: $*" >&2
    echo "windows: $(xdotool search --name . getwindowname %@ 2>/dev/null | tr '\n' '|')" >&2
    echo "--- camera events (last 40)" >&2
    grep -v -e ' frame ' -e ' dqbuf ' "$camera/events" 2>/dev/null | tail -n 40 >&2 || true
    echo "--- program.log" >&2
    grep -v 'dequeuing buf' "$work/program.log" 2>/dev/null | tail -n 20 >&2 || true
    exit 1
}

# A sanitized program wants its runtime first among the preloaded libraries.
preload=$fake
asan=$(ldd "$program" | awk '/libasan/ { print $3 }')
[[ -n $asan ]] && preload="$asan $fake"
start_program() {
    (cd "$work" && LD_PRELOAD=$preload FAKEV4L2_NODE=/dev/video0 FAKEV4L2_DIR=$camera \
        exec "$program") >>"$work/program.log" 2>&1 &
    app_pid=$!
}
start_program

now() { date +%s%6N; }
events_since() { tail -n +$(($1 + 1)) "$camera/events"; }
event_count() { wc -l <"$camera/events"; }
wait_event() { # waits for an event whose text matches the pattern, after line $2
    for _ in $(seq 1 100); do
        events_since "$2" | grep -q -E "^[0-9]+ $1\$" && return 0
        sleep 0.1
    done
    return 1
}
command() { # tells the camera, waits until it did
    local from
    from=$(event_count)
    echo "$*" >"$camera/commands"
    wait_event "did $*" "$from" || fail "the camera did not take '$*'"
}
made_at() { awk -v n="$1" '$2 == "frame" && $3 == n { print $1; exit }' "$camera/events"; }
frames_of() {
    ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames \
        -of default=noprint_wrappers=1:nokey=1 "$1" 2>/dev/null
}
field_of() {
    ffprobe -v error -select_streams v:0 -show_entries "stream=$2" \
        -of default=noprint_wrappers=1:nokey=1 "$1"
}
take=$XDG_DATA_HOME/Kadrino/scratch/cx103.avi
wait_frames() { # until the take's movie holds the given number of frames
    for _ in $(seq 1 50); do [[ $(frames_of "$take") == "$1" ]] && return 0; sleep 0.2; done
    fail "the take holds $(frames_of "$take") frames, not $1"
}
counters_of() { # the camera's frame counters in a movie, one a line
    ffmpeg -v error -nostdin -i "$1" -f rawvideo -pix_fmt gray - |
        "$counters" "$(field_of "$1" width)" "$(field_of "$1" height)"
}
save_take() { # Done, and the movie saved under the name given
    xdotool windowfocus --sync "$main"
    xdotool key Tab space
    dialog=$(window_named '^Save File As$') || fail "no save dialog"
    xdotool windowfocus --sync "$dialog"
    xdotool type --delay 20 "$1"
    xdotool key Return
    for _ in $(seq 1 50); do [[ -f $1 ]] && break; sleep 0.2; done
    [[ -f $1 ]] || fail "the movie $1 was not saved"
    [[ -z $(ffmpeg -v error -nostdin -i "$1" -f null - 2>&1) ]] || fail "$1 does not decode cleanly"
}
wait_title() { # until the video window's title, the driver's status, says so
    for _ in $(seq 1 50); do
        xdotool getwindowname "$video" | grep -q -- "$1" && return 0
        sleep 0.2
    done
    return 1
}
wait_title_without() {
    for _ in $(seq 1 50); do
        xdotool getwindowname "$video" | grep -q -- "$1" || return 0
        sleep 0.2
    done
    return 1
}
grab() { # Start or Grab by its key; waits for the frame in the take
    xdotool windowfocus --sync "$main"
    xdotool key "$1"
    wait_frames "$2"
}

for _ in $(seq 1 50); do [[ -p $camera/commands ]] && break; sleep 0.1; done
[[ -p $camera/commands ]] || fail "the fake camera was not loaded"
video=$(window_named '^Kadrino: ') || fail "the video window did not show the driver's status"
main=$(window_named '^Corvane$') || fail "no main window"
wait_event 'streamon' 0 || fail "the camera was not started"
grep -q ' s_fmt YUYV 320x240$' "$camera/events" || fail "not the camera's largest YUYV size"
sleep 1

# A take of 5 grabs in YUY2, each frame made after its key press.
pressed=()
for i in 1 2 3 4 5; do
    pressed+=("$(now)")
    if [[ $i == 1 ]]; then grab space 1; else grab Return "$i"; fi
    sleep 0.2 # the buffers fill up with frames that are stale by the next grab
done
save_take "$work/yuy2.avi"
[[ $(frames_of "$work/yuy2.avi") == 5 ]] || fail "yuy2.avi holds $(frames_of "$work/yuy2.avi") frames"
[[ $(field_of "$work/yuy2.avi" pix_fmt) == yuyv422 ]] || fail "yuy2.avi is not YUY2"
mapfile -t seen < <(counters_of "$work/yuy2.avi")
[[ ${#seen[@]} == 5 ]] || fail "yuy2.avi: ${#seen[*]} pictures read"
for i in 0 1 2 3 4; do
    [[ ${seen[$i]} =~ ^[0-9]+$ ]] || fail "yuy2.avi frame $i shows no counter"
    (( i == 0 )) || (( seen[i] > seen[i - 1] )) || fail "yuy2.avi counters ${seen[*]} do not go up"
    made=$(made_at "${seen[$i]}")
    (( made > pressed[i] )) || fail "yuy2.avi frame $i was made $(( (pressed[i] - made) / 1000 )) ms before its key"
done
echo "ok: YUY2 take of 5, counters ${seen[*]}, each made after its key press"

# Video Format: MJPG, 160 x 120, 15 fps.
from=$(event_count)
choose_video_format "$main" M Tab 1 Tab 1 Return # format MJPG, size 160 x 120, rate 15 fps
wait_event 's_fmt MJPG 160x120' "$from" || fail "the format chosen did not reach the camera"
wait_event 's_parm 15' "$from" || fail "the rate chosen did not reach the camera"
wait_event 'streamon' "$from" || fail "the camera was not started again"
echo "ok: Video Format reached the camera: $(events_since "$from" | grep -E 's_fmt|s_parm' | cut -d' ' -f2- | tr '\n' ',')"

# A take of 5 grabs in MJPG; the last four grabs each meet four damaged frames first: the camera
# stops until the grab waits for a new frame, then sends them.
sleep 1
grab space 1
for i in 2 3 4 5; do
    command stop
    xdotool windowfocus --sync "$main"
    xdotool key Return
    sleep 0.3
    command damage garbage half noend error
    command send
    wait_frames "$i"
done
save_take "$work/mjpg.avi"
[[ $(field_of "$work/mjpg.avi" codec_name) == mjpeg ]] || fail "mjpg.avi is not MJPG"
[[ $(field_of "$work/mjpg.avi" width)x$(field_of "$work/mjpg.avi" height) == 160x120 ]] ||
    fail "mjpg.avi is not 160 x 120 in its header"
mapfile -t seen < <(counters_of "$work/mjpg.avi")
[[ ${#seen[@]} == 5 ]] || fail "mjpg.avi: ${#seen[*]} pictures read"
damaged=$(grep -c ' damaged$' "$camera/events")
[[ $damaged == 16 ]] || fail "$damaged damaged frames were made, not 16"
for i in 0 1 2 3 4; do
    [[ ${seen[$i]} =~ ^[0-9]+$ ]] || fail "mjpg.avi frame $i shows no counter"
    (( i == 0 )) || (( seen[i] > seen[i - 1] )) || fail "mjpg.avi counters ${seen[*]} do not go up"
    grep -q " frame ${seen[$i]} damaged\$" "$camera/events" && fail "mjpg.avi frame $i is a damaged one"
    if (( i > 0 )); then
        grep -q " frame $(( seen[i] - 1 )) damaged\$" "$camera/events" ||
            fail "mjpg.avi frame $i is not the first whole frame after the damaged ones"
    fi
done
echo "ok: MJPG 160 x 120 take of 5, counters ${seen[*]}, 16 damaged frames passed over"

# Unplugged in the middle of a take, then plugged back in: the take goes on.
grab space 1
grab Return 2
command unplug
wait_title 'camera unplugged' || fail "the unplug was not told"
before=$(grep -c -v -e ' frame ' -e ' dqbuf ' "$camera/events")
sleep 1
[[ $(grep -c -v -e ' frame ' -e ' dqbuf ' "$camera/events") == "$before" ]] ||
    fail "the program went on calling the unplugged camera"
command plug
grab Return 3
grab Return 4
save_take "$work/unplugged.avi"
mapfile -t seen < <(counters_of "$work/unplugged.avi")
[[ ${#seen[@]} == 4 ]] || fail "unplugged.avi: ${#seen[*]} pictures read"
for i in 0 1 2 3; do
    [[ ${seen[$i]} =~ ^[0-9]+$ ]] || fail "unplugged.avi frame $i is not whole"
done
echo "ok: unplugged mid-take and back: the take went on, counters ${seen[*]}"

# Unplugged during the preview: Reconnect, once it is back, starts the picture again.
command unplug
wait_title 'camera unplugged' || fail "the unplug was not told"
command plug
from=$(event_count)
xdotool windowfocus --sync "$main"
xdotool key ctrl+r
wait_event 'streamon' "$from" || fail "Reconnect did not start the camera again"
wait_title_without 'camera unplugged' || fail "the picture did not come back"
echo "ok: unplugged in the preview, back after Reconnect: $(xdotool getwindowname "$video")"

# Started again: the camera is set to the format, size and rate chosen in Video Format.
kill "$app_pid"
wait "$app_pid" 2>/dev/null || true
from=$(event_count)
start_program
wait_event 'streamon' "$from" || fail "the camera was not started after the restart"
first=$(events_since "$from" | grep -E ' s_fmt ' | head -n 1 | cut -d' ' -f2-)
[[ $first == 's_fmt MJPG 160x120' ]] || fail "after the restart the camera was first set to '$first'"
events_since "$from" | grep -q -E '^[0-9]+ s_parm 15$' || fail "after the restart the rate is not 15"
video=$(window_named '^Kadrino: ') || fail "no video window after the restart"
wait_title 'MJPG 160 x 120' || fail "after the restart the video window says $(xdotool getwindowname "$video")"
echo "ok: started again in the format chosen before: $first at 15 fps"
