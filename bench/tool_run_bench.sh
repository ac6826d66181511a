#!/usr/bin/env bash
# Measures a whole run over many tags with an instant stand-in for the Docker client, against a
# plain C loop doing the least such a run must do, and prints the ratios.
#
#   tool_run_bench.sh <build dir> [tags (default 1000)] [rounds (default 5)]
#
# The build dir must be configured with -DREPUBLISH_BENCHMARKS=ON and built. Targets: the tool's
# own CPU time (user + system, without its children) at most 1.3x the floor's, its wall time at
# most 1.1x. The two programs alternate, one of each per round. With REPUBLISH_BENCH_SUMMARY
# naming a file, both ratios are also appended to it as "<what><tab><ratio><tab><target><tab>yes".
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source-path=SCRIPTDIR
source "$here/lib.sh"
bench_setup "${1:?usage: tool_run_bench.sh <build dir> [tags] [rounds]}" instant_docker \
  floor_loop measure_process
tags=${2:-1000}
rounds=${3:-5}
# Ten tags per image, as the floor loop names them.
image_list "$tags" 10 >"$work/images.yaml"

: >"$work/tool.txt"
: >"$work/floor.txt"
for ((round = 1; round <= rounds; round++)); do
  (cd "$work" && rm -f build_*.log floor.log &&
    env PATH="$work/bin:$PATH" TZ=UTC "$bench/measure_process" "$republish" >>tool.txt)
  (cd "$work" && "$bench/measure_process" "$bench/floor_loop" "$tags" "$work/bin/docker" >>floor.txt)
done

check_every_tag_built "$work" "$tags" "the run"

# Columns: cpu from stat (clock ticks), cpu from schedstat (ns, 0 if missing), wall, exit status.
# The two programs of a round ran back to back under the same load, so each ratio is taken within
# a round and the median of those is reported, beside the median times themselves.
cpuColumn=2
if awk '$2 == 0 { missing = 1 } END { exit !missing }' "$work/tool.txt" "$work/floor.txt"; then
  cpuColumn=1
fi
paste -d' ' "$work/tool.txt" "$work/floor.txt" | awk -v tags="$tags" -v rounds="$rounds" -v c="$cpuColumn" \
  -v summary="${REPUBLISH_BENCH_SUMMARY:-}" "$kAwkMedian"'
  {
    toolCpu[NR] = $c; floorCpu[NR] = $(c + 4); cpuRatio[NR] = $c / $(c + 4)
    toolWall[NR] = $3; floorWall[NR] = $7; wallRatio[NR] = $3 / $7
  }
  END {
    printf "%d tags, %d rounds, medians\n", tags, rounds
    printf "%-23s %12s %12s %7s  %s\n", "", "republish", "floor", "ratio", "target"
    printf "%-23s %9.2f us %9.2f us  %6.3f  <= 1.3\n", "CPU per tag (" (c == 2 ? "schedstat" : "stat") ")",
      median(toolCpu, NR) / tags / 1000, median(floorCpu, NR) / tags / 1000, median(cpuRatio, NR)
    printf "%-23s %9.2f us %9.2f us  %6.3f  <= 1.1\n", "wall per tag",
      median(toolWall, NR) / tags / 1000, median(floorWall, NR) / tags / 1000, median(wallRatio, NR)
    if (summary != "") {
      printf "run CPU / floor, %d tags\t%.3f\t<= 1.3\tyes\n", tags, median(cpuRatio, NR) >>summary
      printf "run wall / floor, %d tags\t%.3f\t<= 1.1\tyes\n", tags, median(wallRatio, NR) >>summary
    }
  }'
