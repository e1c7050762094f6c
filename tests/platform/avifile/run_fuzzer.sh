#!/usr/bin/env bash
# Builds the AVI file library's fuzz target with clang (once per build folder) and runs it on
# the seed corpus for a fixed time. Arguments: source folder, fuzz build folder, seed folder,
# seconds.
set -euo pipefail
source_dir=$1
build_dir=$2
seeds=$3
seconds=${4:-30}

if [[ ! -f "$build_dir/build.ninja" ]]; then
  cmake -S "$source_dir" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DKADRINO_SANITIZE=ON -DKADRINO_FUZZ=ON -DKADRINO_BENCH=OFF >"$build_dir.configure.log" 2>&1 ||
    { cat "$build_dir.configure.log"; rm -rf "$build_dir"; exit 1; }
fi
cmake --build "$build_dir" --target avifile_fuzz

# New inputs go to a corpus folder in the build tree; the checked-in seeds stay as they are.
work="$build_dir/avifile-corpus"
mkdir -p "$work"
export QT_QPA_PLATFORM=offscreen
exec "$build_dir/tests/platform/avifile/avifile_fuzz" -max_total_time="$seconds" -rss_limit_mb=2048 \
  -max_len=262144 -print_final_stats=1 "$work" "$seeds"
