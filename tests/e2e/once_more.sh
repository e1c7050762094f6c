#!/usr/bin/env bash
# Runs a check, and once more when it fails: for a check whose window manager, under the full
# parallel load, now and then places a window late or elsewhere. Both runs' words are printed,
# so a first failure is seen in the log even when the second run passes; a skip (77) is a skip.
"$@"
rc=$?
(( rc == 0 || rc == 77 )) && exit "$rc"
echo "once_more.sh: the check failed ($rc); running it once more"
exec "$@"
