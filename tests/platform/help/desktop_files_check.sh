#!/usr/bin/env bash
# The desktop entry and the AppStream metainfo as a desktop and a software centre read them:
# desktop-file-validate says nothing at all, appstreamcli finds no error and no warning, the
# metainfo launches this desktop entry, and its newest release is the version being built.
# Usage: desktop_files_check.sh DESKTOP_FILE METAINFO_FILE VERSION
set -euo pipefail
desktop=$1
metainfo=$2
version=$3
fail() { echo "FAILED: $*" >&2; exit 1; }

said=$(desktop-file-validate "$desktop" 2>&1) || fail "desktop-file-validate: $said"
[[ -z $said ]] || fail "desktop-file-validate: $said"

said=$(appstreamcli validate --no-net "$metainfo" 2>&1) || fail "appstreamcli: $said"
if grep -q -E '^(E|W):' <<<"$said"; then fail "appstreamcli: $said"; fi

grep -q "<launchable type=\"desktop-id\">$(basename "$desktop")</launchable>" "$metainfo" ||
    fail "the metainfo does not launch $(basename "$desktop")"
newest=$(grep -o -m 1 '<release version="[^"]*"' "$metainfo" | cut -d '"' -f 2)
[[ $newest == "$version" ]] || fail "the newest release is $newest, the build is $version"
echo "ok: $(basename "$desktop") and $(basename "$metainfo") are clean; release $newest"
