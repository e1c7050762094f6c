#!/usr/bin/env bash
# File > Export from the built program under Xvfb: a take of eleven frames of the test scene,
# exported as MP4 with the choices of the startup profile (scaled large and each frame held 4,
# so that the export takes long enough to be watched); the dialog's bar is seen moving, and the
# movie is one that ffprobe and ffmpeg read whole. FFmpeg comes into the program with the
# export, not before.
# Usage: export_under_xvfb.sh PROGRAM
set -euo pipefail
PROGRAM=$(realpath "$1")
source "$(dirname "$0")/xvfb_session.sh"
printf '[Corvane]\r\nNames=,Export\r\nDefaultSetup=Export\r\n[Export]\r\nExportTarget=mp4\r\nExportWidth=1920\r\nExportTiming=1\r\nExportRate=24\r\nExportHold=4\r\n' \
    >"$work/corvane.ini"
launch_program

window_named '^Kadrino: ' >/dev/null || fail "the video window did not show the driver's status"
main=$(window_named '^Corvane$') || fail "no main window"
xdotool windowfocus --sync "$main"
xdotool key space # Start, which grabs the first frame
sleep 1
for _ in $(seq 1 10); do
    xdotool key Return # Grab
    sleep 0.3
done

grep -q 'libavcodec\.so' "/proc/$app_pid/maps" && fail "FFmpeg is mapped before an export"

xdotool windowfocus --sync "$main"
xdotool key alt+f e
dialog=$(window_named '^Export$') || fail "File > Export... showed no dialog"
xdotool windowfocus --sync "$dialog"
xdotool key alt+e
save=$(window_named '^Export to$') || fail "no dialog asking for the name"
xdotool windowfocus --sync "$save"
xdotool type --delay 20 "$work/take.mp4"
xdotool key Return

# The bar counts the frames: pictures of the dialog taken while it exports differ.
shots=0
for i in $(seq 1 40); do
    import -window "$dialog" "$work/bar$i.png" 2>/dev/null || break
    if ((i > 1)); then
        changed=$(compare -metric AE "$work/bar$((i - 1)).png" "$work/bar$i.png" null: 2>&1 || true)
        awk -v c="${changed%% *}" 'BEGIN { exit !(c > 0) }' && shots=$((shots + 1))
    fi
    [[ -f $work/take.mp4 ]] && break
    sleep 0.1
done
for _ in $(seq 1 100); do [[ -f $work/take.mp4 ]] && break; sleep 0.2; done
[[ -f $work/take.mp4 ]] || fail "no movie exported: $(cat "$work/program.log")"
((shots >= 2)) || fail "the progress bar was not seen moving ($shots changes)"

facts=$(ffprobe -v error -count_frames -select_streams v:0 \
    -show_entries stream=codec_name,width,height,nb_read_frames -of csv=p=0 "$work/take.mp4")
[[ $facts == h264,1920,1440,44 ]] || fail "ffprobe finds $facts, not h264,1920,1440,44"
errors=$(ffmpeg -v error -nostdin -i "$work/take.mp4" -f null - 2>&1)
[[ -z $errors ]] || fail "ffmpeg could not play it: $errors"
ls -a "$work" | grep -q '\.part' && fail "a temporary file was left behind"
grep -q 'kadrino-ffmpeg\.so' "/proc/$app_pid/maps" || fail "the export ran without the encoder module"
echo "ok: exported 44 video frames, the bar seen moving $shots times"
