#!/usr/bin/env bash
# Builds every benchmark (Release, -DREPUBLISH_BENCHMARKS=ON), runs them all and prints each figure
# against its target, last in one table.
#
#   bench/run_benchmarks.sh [options] [build dir]      default build dir: build/release
#     --sizes "MB..."   image list sizes for the decoder (default "3 10 30"; 1 is also timed)
#     --tags N          tags in the whole-run benchmark (default 1000)
#     --rounds N        rounds of the whole-run benchmark (default 5)
#
# Exit status 1 when a judged figure misses its target; the decoder's list ratios are judged on a
# 30 MB list only, smaller ones are shown for a quick look. The machine's load moves the figures:
# read a miss on a busy machine as a reason to run again, not yet as a regression.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/.." && pwd)
usage="usage: $0 [--sizes \"MB...\"] [--tags N] [--rounds N] [build dir]"

sizes=()
tags=1000
rounds=5
build=$repo/build/release
while [ $# -gt 0 ]; do
  case "$1" in
    --sizes) read -r -a sizes <<<"${2:?$usage}"; shift 2 ;;
    --tags) tags=${2:?$usage}; shift 2 ;;
    --rounds) rounds=${2:?$usage}; shift 2 ;;
    -*) echo "$usage" >&2; exit 2 ;;
    *) build=$1; shift ;;
  esac
done

cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DREPUBLISH_BENCHMARKS=ON >/dev/null
cmake --build "$build" --target benchmarks
build=$(cd "$build" && pwd)

export REPUBLISH_BENCH_SUMMARY
REPUBLISH_BENCH_SUMMARY=$(mktemp)
trap 'rm -f "$REPUBLISH_BENCH_SUMMARY"' EXIT

echo
echo "==== decoding the image list"
"$here/image_list_bench.sh" "$build" "${sizes[@]}"
echo
echo "==== a whole run against the floor loop"
"$here/tool_run_bench.sh" "$build" "$tags" "$rounds"
echo
echo "==== parallel runs against their builds alone"
"$here/parallel_run_bench.sh" "$build"
echo
echo "==== an unchanged run with --skip-unchanged against its lookups alone"
"$here/skip_unchanged_bench.sh" "$build"
echo
echo "==== the peak memory of a whole run over a long list"
"$here/whole_run_memory_bench.sh" "$build"

echo
echo "==== every figure against its target"
awk -F'\t' '
  BEGIN { printf "%-40s %8s  %-6s %s\n", "what", "measured", "target", "verdict" }
  {
    split($3, target, " ")
    met = target[1] == "<=" ? $2 <= target[2] : $2 < target[2]
    verdict = met ? "met" : "MISSED"
    if ($4 != "yes") verdict = verdict " (not judged below 30 MB)"
    else if (!met) missed++
    printf "%-40s %8s  %-6s %s\n", $1, $2, $3, verdict
  }
  END { exit missed ? 1 : 0 }
' "$REPUBLISH_BENCH_SUMMARY"
