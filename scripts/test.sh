#!/usr/bin/env bash
# Installs what is missing, builds Kadrino with AddressSanitizer and UndefinedBehaviorSanitizer,
# and runs every test on Qt's offscreen platform. Exits non-zero on any failure.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"
cmake -S "$top" -B "$top/build/test" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKADRINO_SANITIZE=ON >/dev/null
cmake --build "$top/build/test"
# The optimised build and its benchmarks compile as well: GCC warns of some faults only when it
# optimises, and the build treats warnings as errors.
cmake -S "$top" -B "$top/build/optimised" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$top/build/optimised"
cd "$top/build/test"
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j "$(nproc)"
