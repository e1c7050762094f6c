#!/usr/bin/env bash
# Installs what is missing, builds Kadrino and starts it.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"
cmake -S "$top" -B "$top/build/release" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$top/build/release" --target kadrino
exec "$top/build/release/src/kadrino" "$@"
