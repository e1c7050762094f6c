#!/usr/bin/env bash
# The built program under Xvfb with a still camera: the project's fake PTP/IP camera on
# loopback, which the real libgphoto2 reaches through its own PTP/IP driver, kept as a network
# camera in the program's settings. Checked from outside: the video window shows the camera's
# live view, a take of 5 grabs saved as a movie gives 5 frames (ffprobe) and, beside it, the 5
# JPEGs the camera made, each a whole picture (ffmpeg).
# Usage: still_camera_under_xvfb.sh PROGRAM FAKE_CAMERA_PROGRAM
set -euo pipefail
PROGRAM=$(realpath "$1")
camera_program=$(realpath "$2")
source "$(dirname "$0")/xvfb_session.sh"

# The camera serves until its standard input closes.
mkfifo "$work/camera.in"
"$camera_program" --port 0 <"$work/camera.in" >"$work/camera.out" 2>&1 &
camera_pid=$!
exec 4>"$work/camera.in"
for _ in $(seq 1 50); do grep -q '^listening on' "$work/camera.out" && break; sleep 0.1; done
port=$(awk '/^listening on/ { print $3 }' "$work/camera.out")
[[ -n $port ]] || fail "the fake camera did not start"
trap 'kill "$camera_pid" 2>/dev/null || true; cleanup' EXIT

# The network camera as Capture Options > Network Camera... keeps it.
mkdir -p "$XDG_CONFIG_HOME/Kadrino"
printf '[Driver0]\nDriver=Network cameras\nAddresses=127.0.0.1:%s:%s\n' "$port" "$port" \
    >"$XDG_CONFIG_HOME/Kadrino/drivers.ini"

launch_program
video=$(window_named '^Kadrino: ') || fail "the video window did not show the driver's status"
main=$(window_named '^Corvane$') || fail "no main window"
for _ in $(seq 1 50); do
    xdotool getwindowname "$video" | grep -q "PTP/IP Camera at 127.0.0.1:$port:$port: MJPG 640 x 424" && break
    sleep 0.2
done
xdotool getwindowname "$video" | grep -q "PTP/IP Camera at 127.0.0.1:$port" ||
    fail "not the network camera: $(xdotool getwindowname "$video")"

# The live view is the picture: the test scene's shades, not a black window.
sleep 2
import -window "$video" "$work/live.png"
spread=$(convert "$work/live.png" -colorspace gray -format '%[fx:standard_deviation]' info:)
awk -v s="$spread" 'BEGIN { exit !(s > 0.05) }' || fail "the video window shows no live view ($spread)"

frames_of() {
    ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames \
        -of default=noprint_wrappers=1:nokey=1 "$1" 2>/dev/null
}
take=$XDG_DATA_HOME/Kadrino/scratch/cx103.avi
grab() { # Start or Grab by its key; waits for the frame in the take
    xdotool windowfocus --sync "$main"
    xdotool key "$1"
    for _ in $(seq 1 100); do [[ $(frames_of "$take") == "$2" ]] && return 0; sleep 0.2; done
    fail "the take holds $(frames_of "$take") frames, not $2"
}
grab space 1
for i in 2 3 4 5; do grab Return "$i"; done

movie=$work/scene.avi
xdotool windowfocus --sync "$main"
xdotool key Tab space
dialog=$(window_named '^Save File As$') || fail "no save dialog"
xdotool windowfocus --sync "$dialog"
xdotool type --delay 20 "$movie"
xdotool key Return
for _ in $(seq 1 50); do [[ -d "$work/scene originals" ]] && break; sleep 0.2; done
[[ $(frames_of "$movie") == 5 ]] || fail "the saved movie holds $(frames_of "$movie") frames"
mapfile -t originals < <(ls "$work/scene originals")
[[ ${#originals[@]} == 5 ]] || fail "${#originals[@]} originals beside the movie: ${originals[*]}"
for f in "${originals[@]}"; do
    [[ $f == *.JPG ]] || fail "$f is not a JPEG"
    [[ -z $(ffmpeg -v error -nostdin -i "$work/scene originals/$f" -f null - 2>&1) ]] ||
        fail "$f does not decode cleanly"
done
echo "PASSED: live view, 5 frames in the movie, 5 originals beside it"
