#!/usr/bin/env bash
# Builds a libFuzzer target with clang (once per build folder) and runs it on its seed corpus
# for a fixed time. Arguments: source folder, fuzz build folder, target, the target's folder in
# the build tree, seed folder, seconds, longest input in bytes.
set -euo pipefail
source_dir=$1
build_dir=$2
target=$3
target_dir=$4
seeds=$5
seconds=${6:-30}
max_len=${7:-262144}

if [[ ! -f "$build_dir/build.ninja" ]]; then
  cmake -S "$source_dir" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DKADRINO_SANITIZE=ON -DKADRINO_FUZZ=ON -DKADRINO_BENCH=OFF >"$build_dir.configure.log" 2>&1 ||
    { cat "$build_dir.configure.log"; rm -rf "$build_dir"; exit 1; }
fi
cmake --build "$build_dir" --target "$target"

# New inputs go to a corpus folder in the build tree; the checked-in seeds stay as they are.
work="$build_dir/$target-corpus"
mkdir -p "$work"
export QT_QPA_PLATFORM=offscreen
exec "$build_dir/$target_dir/$target" -max_total_time="$seconds" -rss_limit_mb=2048 \
  -max_len="$max_len" -print_final_stats=1 "$work" "$seeds"
