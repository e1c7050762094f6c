#!/usr/bin/env bash
# The Debian package on a fresh Debian 12: a minimal chroot made by debootstrap, where apt
# installs the package with its dependencies, `kadrino --version` runs, a take (made here by
# ffmpeg) is exported through the encoder module, and the desktop entry, the metainfo and the
# icon are where the desktop menu finds them. Needs root and the Debian mirror, and takes a few
# minutes, so it is not part of the test command.
# Usage: check-package.sh [PACKAGE.deb]   (without one, scripts/package.sh makes it)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
[[ $(id -u) -eq 0 ]] || { echo "check-package.sh needs root (debootstrap, chroot)" >&2; exit 2; }
deb=${1:-$("$top/scripts/package.sh" | tail -n 1)}
mirror=${MIRROR:-http://deb.debian.org/debian}

root=$(mktemp -d /var/tmp/kadrino-debian12.XXXXXX)
cleanup() {
    umount "$root/proc" 2>/dev/null || true
    rm -rf "$root"
}
trap cleanup EXIT
echo "Making a Debian 12 chroot in $root"
debootstrap --variant=minbase bookworm "$root" "$mirror" >"$root.log" 2>&1 ||
    { tail -n 20 "$root.log" >&2; exit 1; }
rm -f "$root.log"
cat >"$root/etc/apt/sources.list" <<SOURCES
deb $mirror bookworm main
deb $mirror bookworm-updates main
deb http://deb.debian.org/debian-security bookworm-security main
SOURCES
mount -t proc proc "$root/proc"
cp "$deb" "$root/tmp/"
in_root() { chroot "$root" env DEBIAN_FRONTEND=noninteractive LC_ALL=C.UTF-8 "$@"; }
in_root apt-get update -qq
in_root apt-get install -y -qq --no-install-recommends "/tmp/$(basename "$deb")" >/dev/null
version=$(in_root kadrino --version)
echo "kadrino --version: $version"
[[ $version == "Kadrino $(dpkg-deb -f "$deb" Version)" ]] || { echo "FAILED: version" >&2; exit 1; }
# The first export loads the installed encoder module, whose FFmpeg libraries came along.
ffmpeg -v error -f lavfi -i testsrc=size=160x120:rate=5 -frames:v 3 -c:v rawvideo -pix_fmt bgr24 \
    "$root/tmp/take.avi"
in_root kadrino --export /tmp/take.avi /tmp/take.mp4 || { echo "FAILED: the export" >&2; exit 1; }
in_root test -s /tmp/take.mp4 || { echo "FAILED: the export wrote no movie" >&2; exit 1; }
for file in /usr/share/applications/kadrino.desktop /usr/share/metainfo/org.example.Kadrino.metainfo.xml \
            /usr/share/icons/hicolor/scalable/apps/kadrino.svg /usr/share/kadrino/help/contents.html; do
    in_root test -f "$file" || { echo "FAILED: $file is not installed" >&2; exit 1; }
done
echo "ok: $(basename "$deb") installs on Debian 12 with: $(dpkg-deb -f "$deb" Depends)"
