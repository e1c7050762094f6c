#!/usr/bin/env bash
# Runs clang-tidy with the checks in .clang-tidy over every source of the program, its tests and
# its benchmarks, one file per process and as many at once as there are processors. Reads the
# compile database of the test build (configured here when missing). Exits non-zero on any
# finding. It takes minutes, so scripts/test.sh does not run it.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build="$top/build/test"
if [[ ! -f "$build/compile_commands.json" ]]; then
  cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKADRINO_SANITIZE=ON >/dev/null
fi
exec run-clang-tidy-14 -p "$build" -j "$(nproc)" -quiet "^$top/(src|tests|bench)/"
