#!/usr/bin/env bash
# Measures a whole run over many tags with an instant stand-in for the Docker client, against a
# plain C loop doing the least such a run must do, and prints the ratios.
#
#   run_benchmark.sh <build dir> [tags (default 1000)] [rounds (default 5)]
#
# The build dir must be configured with -DREPUBLISH_BENCHMARKS=ON and built. Targets: the tool's
# own CPU time (user + system, without its children) at most 1.3x the floor's, its wall time at
# most 1.1x. Each figure is the median over the rounds; the two programs alternate.
set -euo pipefail

build=$(cd "${1:?usage: run_benchmark.sh <build dir> [tags] [rounds]}" && pwd)
tags=${2:-1000}
rounds=${3:-5}
republish=$build/src/main/republish
bench=$build/tests/benchmark
for program in "$republish" "$bench/instant_docker" "$bench/floor_loop" "$bench/measure_process"; do
  [ -x "$program" ] || { echo "missing $program: build with -DREPUBLISH_BENCHMARKS=ON" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/republish-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
cp "$bench/instant_docker" "$work/bin/docker"

# Ten tags per image, two platforms each, as the floor loop names them.
{
  echo "target: bench.example/ns"
  echo "images:"
  for ((i = 0; i < tags; i++)); do
    if ((i % 10 == 0)); then
      echo "  - name: image$((i / 10))"
      echo "    tags:"
    fi
    echo "      - tag: tag$i"
    echo "        platforms: [linux/amd64, linux/arm64]"
  done
} >"$work/images.yaml"

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

: >"$work/tool.txt"
: >"$work/floor.txt"
for ((round = 1; round <= rounds; round++)); do
  (cd "$work" && rm -f build_*.log floor.log &&
    env PATH="$work/bin:$PATH" TZ=UTC "$bench/measure_process" "$republish" >>tool.txt)
  (cd "$work" && "$bench/measure_process" "$bench/floor_loop" "$tags" "$work/bin/docker" >>floor.txt)
done

built=$(sed -n 's/^Total tags processed: //p' "$work"/build_*.log)
if [ "$built" != "$tags" ]; then
  echo "the run processed ${built:-no} tags instead of $tags (is the image list decoder built?)" >&2
  exit 1
fi
if grep -q ' | Error' "$work"/build_*.log; then
  echo "the run logged errors:" >&2
  grep ' | Error' "$work"/build_*.log | head -3 >&2
  exit 1
fi

# Columns: cpu from stat (clock ticks), cpu from schedstat (ns, 0 if missing), wall, exit status.
column() { awk -v c="$2" '{ print $c }' "$1" | median; }
toolCpu=$(column "$work/tool.txt" 2)
floorCpu=$(column "$work/floor.txt" 2)
cpuSource="schedstat"
if [ "$toolCpu" = 0 ] || [ "$floorCpu" = 0 ]; then
  toolCpu=$(column "$work/tool.txt" 1)
  floorCpu=$(column "$work/floor.txt" 1)
  cpuSource="stat"
fi
toolTickCpu=$(column "$work/tool.txt" 1)
floorTickCpu=$(column "$work/floor.txt" 1)
toolWall=$(column "$work/tool.txt" 3)
floorWall=$(column "$work/floor.txt" 3)

awk -v tags="$tags" -v rounds="$rounds" -v src="$cpuSource" \
  -v tc="$toolCpu" -v fc="$floorCpu" -v ttc="$toolTickCpu" -v ftc="$floorTickCpu" \
  -v tw="$toolWall" -v fw="$floorWall" 'BEGIN {
  printf "%d tags, median of %d rounds\n", tags, rounds
  printf "                        republish      floor    ratio  target\n"
  printf "CPU per tag (%-9s)  %7.2f us %7.2f us  %6.3f  <= 1.3\n", src, tc / tags / 1000, fc / tags / 1000, tc / fc
  if (src == "schedstat" && ftc > 0)
    printf "CPU per tag (stat)       %7.2f us %7.2f us  %6.3f\n", ttc / tags / 1000, ftc / tags / 1000, ttc / ftc
  printf "wall per tag             %7.2f us %7.2f us  %6.3f  <= 1.1\n", tw / tags / 1000, fw / tags / 1000, tw / fw
}'
