#!/usr/bin/env bash
# The fake camera as a program of its own, met by the gphoto2 command-line tool as a real
# camera would be: the summary names it, a capture downloads a JPEG of the still's size, a
# preview is a JPEG of the view finder's size, and the camera's log shows each step.
# Usage: gphoto2_cli_check.sh FAKEPTPIP_CAMERA
set -euo pipefail
camera_program=$(realpath "$1")
work=$(mktemp -d)
export HOME=$work # gphoto2 keeps its settings in ~/.gphoto
cd "$work"

mkfifo control output
QT_QPA_PLATFORM=offscreen "$camera_program" --port 0 <control >output 2>camera.err &
camera=$!
exec 3>control # the camera serves while this stays open
exec 4<output
trap 'exec 3>&-; wait "$camera" 2>/dev/null || true; rm -rf "$work"' EXIT

read -r -t 20 first <&4 || true
port=${first#listening on }
[[ $first == "listening on "* ]] || { echo "the camera did not start"; cat camera.err; exit 1; }
cat <&4 >camera.log 3>&- & # its log, when it ends (without holding the control open)

gp() { gphoto2 --camera "PTP/IP Camera" --port "ptpip:127.0.0.1:$port:$port" "$@"; }
fail() { echo "$1"; exec 3>&-; wait "$camera" || true; cat camera.log; exit 1; }

gp --summary >summary.txt || fail "no summary"
grep -q "Model: PTP/IP Test Camera" summary.txt || fail "the summary names another camera"
gp --capture-image-and-download --filename still.jpg >/dev/null || fail "no capture"
[[ $(identify -format '%m %wx%h' still.jpg) == "JPEG 1200x800" ]] || fail "the still is no 1200x800 JPEG"
gp --capture-preview --filename preview.jpg >/dev/null || fail "no preview" # saved as thumb_preview.jpg
[[ $(identify -format '%m %wx%h' thumb_preview.jpg) == "JPEG 640x424" ]] || fail "the preview is no 640x424 JPEG"

exec 3>&- # the camera ends and prints its log
wait "$camera"
wait
for step in "InitiateCapture 0x00000000 0x00000000" "event ObjectAdded 0x00000003" \
            "GetObject 0x00000003" "DeleteObject 0x00000003 0x00000000" "GetLiveViewImg"; do
  grep -qx "$step" camera.log || { echo "the camera's log lacks \"$step\""; cat camera.log; exit 1; }
done
echo "gphoto2 met the fake camera on port $port"
