#!/usr/bin/env bash
# Compares the benchmarks of two commits: bench/compare.sh OLD NEW [--rounds N] [BENCH...]
#
# Each commit is checked out on its own (a detached git worktree under build/compare/) and built
# in Release in its own folder; the checkout this runs from is never touched. Every round runs
# each benchmark program of OLD and of NEW by turns, the first of the pair swapping every round,
# so that both meet the same load. Prints, per row present in both, the ratio NEW/OLD of the
# row's time over the rounds as min / median / max: below 1 is faster.
#
# BENCH names programs (bench_movie, bench_onion, ...); without it, every program both commits
# build. KADRINO_BENCH_FILTER is passed to --benchmark_filter.
set -euo pipefail

usage() { echo "usage: $0 OLD NEW [--rounds N] [bench_NAME...]" >&2; exit 2; }
[[ $# -ge 2 ]] || usage
old_ref=$1 new_ref=$2
shift 2
rounds=5
benches=()
while [[ $# -gt 0 ]]; do
  case $1 in
    --rounds) [[ $# -ge 2 && $2 =~ ^[1-9][0-9]*$ ]] || usage; rounds=$2; shift 2 ;;
    bench_*) benches+=("$1"); shift ;;
    *) usage ;;
  esac
done

top=$(cd "$(dirname "$0")/.." && pwd)
old=$(git -C "$top" rev-parse --verify "$old_ref^{commit}")
new=$(git -C "$top" rev-parse --verify "$new_ref^{commit}")
work="$top/build/compare"
mkdir -p "$work"

# A Release build of one commit; prints the folder of its benchmark programs.
build_commit() {
  local sha=$1 tree="$work/src-${1:0:12}" out="$work/release-${1:0:12}"
  if [[ ! -e "$tree/.git" ]]; then
    git -C "$top" worktree add --detach --force "$tree" "$sha" >/dev/null ||
      { echo "compare.sh: cannot check out $sha" >&2; exit 1; }
  fi
  cmake -S "$tree" -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  # The benchmark programs and what they need, not the tests.
  local targets
  targets=$(ninja -C "$out" -t targets all | sed -n 's/^\(bench_[a-z0-9_]*\): phony$/\1/p' | grep -v '_autogen')
  [[ -n $targets ]] || { echo "compare.sh: $sha has no benchmark" >&2; exit 1; }
  # shellcheck disable=SC2086
  cmake --build "$out" -j "${KADRINO_BUILD_JOBS:-8}" --target $targets >"$out/build.log" 2>&1 ||
    { echo "compare.sh: the build of $sha failed, see $out/build.log" >&2; exit 1; }
  echo "$out/bench"
}

echo "building OLD ${old:0:12} and NEW ${new:0:12} ..." >&2
old_bin=$(build_commit "$old")
new_bin=$(build_commit "$new")

if [[ ${#benches[@]} -eq 0 ]]; then
  for b in "$new_bin"/bench_*; do
    # Only the programs: the build folder also holds each one's autogen folder.
    [[ -f $b && -x $b && -f "$old_bin/$(basename "$b")" && -x "$old_bin/$(basename "$b")" ]] &&
      benches+=("$(basename "$b")")
  done
fi
[[ ${#benches[@]} -gt 0 ]] || { echo "compare.sh: no benchmark in both commits" >&2; exit 1; }

results="$work/results-${old:0:12}-${new:0:12}"
rm -rf "$results"
mkdir -p "$results"

run_one() { # side bench round
  local bin=$old_bin
  [[ $1 == new ]] && bin=$new_bin
  [[ -x "$bin/$2" ]] || { echo "compare.sh: $1 has no $2" >&2; exit 1; }
  QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} "$bin/$2" \
    --benchmark_filter="${KADRINO_BENCH_FILTER:-.}" \
    --benchmark_format=json --benchmark_out="$results/$1-$2-$3.json" >/dev/null 2>&1 ||
    { echo "compare.sh: $1 $2 failed in round $3" >&2; exit 1; }
}

for ((r = 1; r <= rounds; r++)); do
  echo "round $r of $rounds" >&2
  for b in "${benches[@]}"; do
    if ((r % 2)); then run_one old "$b" "$r"; run_one new "$b" "$r"
    else run_one new "$b" "$r"; run_one old "$b" "$r"; fi
  done
done

python3 - "$results" "$rounds" "${old:0:12}" "${new:0:12}" "${benches[@]}" <<'EOF'
import json, statistics, sys
results, rounds, old, new, benches = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4], sys.argv[5:]

def rows(side, bench, r):
    with open(f"{results}/{side}-{bench}-{r}.json") as f:
        data = json.load(f)
    return {b["name"]: b["real_time"] for b in data["benchmarks"]
            if b.get("run_type", "iteration") == "iteration" and b["real_time"] > 0}

print(f"NEW {new} / OLD {old}, time per row, {rounds} rounds")
print(f"{'row':<60} {'min':>7} {'median':>7} {'max':>7}")
for bench in benches:
    ratios = {}
    for r in range(1, rounds + 1):
        o, n = rows("old", bench, r), rows("new", bench, r)
        for name in o.keys() & n.keys():
            ratios.setdefault(name, []).append(n[name] / o[name])
    order = list(rows("new", bench, 1))
    for name in sorted(ratios, key=order.index):
        v = ratios[name]
        print(f"{bench + ' ' + name:<60} {min(v):7.3f} {statistics.median(v):7.3f} {max(v):7.3f}")
EOF
