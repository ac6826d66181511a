#!/usr/bin/env bash
# Measures a second, unchanged run with --skip-unchanged: a stand-in whose lookups take 100 ms and
# whose builds take 1 s, over 200 tags, with the state left by a first run. The run must make
# exactly 2 docker calls per tag and build nothing, and its wall time at -j 1 and -j 8 is judged
# against its lookups alone, perfectly packed: 2 x tags x lookup time / N.
#
#   skip_unchanged_bench.sh <build dir> [tags (default 200)] [lookup ms (default 100)]
#                           [build ms (default 1000)] [rounds (default 1)]
#
# Target: at most 1.1x for each N. With REPUBLISH_BENCH_SUMMARY naming a file, each ratio is also
# appended to it as "<what><tab><ratio><tab><target><tab>yes".
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source-path=SCRIPTDIR
source "$here/lib.sh"
bench_setup "${1:?usage: skip_unchanged_bench.sh <build dir> [tags] [lookup ms] [build ms] [rounds]}" \
  digest_docker measure_process
tags=${2:-200}
lookupMs=${3:-100}
buildMs=${4:-1000}
rounds=${5:-1}
image_list "$tags" 8 >"$work/images.yaml"
export DIGEST_DOCKER_DIR=$work/registry DIGEST_DOCKER_INSPECT_MS=$lookupMs \
  DIGEST_DOCKER_BUILD_MS=$buildMs
mkdir "$DIGEST_DOCKER_DIR"

# The first run builds every tag and writes the state; its time is not judged.
(cd "$work" && env PATH="$work/bin:$PATH" TZ=UTC "$republish" -j 8 --skip-unchanged)
check_every_tag_built "$work" "$tags" "the first run"

: >"$work/runs.txt"
for ((round = 1; round <= rounds; round++)); do
  for jobs in 1 8; do
    (cd "$work" && rm -f build_*.log "$DIGEST_DOCKER_DIR/calls" &&
      printf '%s ' "$jobs" >>runs.txt &&
      env PATH="$work/bin:$PATH" TZ=UTC \
        "$bench/measure_process" "$republish" -j "$jobs" --skip-unchanged >>runs.txt)
    lookups=$(grep -c '^inspect$' "$DIGEST_DOCKER_DIR/calls" || true)
    builds=$(grep -c '^build$' "$DIGEST_DOCKER_DIR/calls" || true)
    skipped=$(grep -c ' | Skipped image ' "$work"/build_*.log || true)
    if [ "$lookups" != $((2 * tags)) ] || [ "$builds" != 0 ] || [ "$skipped" != "$tags" ]; then
      echo "the unchanged run with -j $jobs made $lookups lookups and $builds builds and skipped" \
        "$skipped tags; expected $((2 * tags)), 0 and $tags" >&2
      exit 1
    fi
  done
done

awk -v tags="$tags" -v ms="$lookupMs" -v summary="${REPUBLISH_BENCH_SUMMARY:-}" "$kAwkMedian"'
  { jobs = $1; wall[jobs, ++count[jobs]] = $4 }
  END {
    printf "%d tags, lookups of %d ms, second run: 2 lookups per tag and no build; medians\n", tags, ms
    printf "%-6s %10s %10s %8s  %s\n", "jobs", "republish", "lookups", "ratio", "target"
    for (jobs = 1; jobs <= 8; jobs *= 8) {
      limit = 2 * tags * ms * 1e6 / jobs
      for (i = 1; i <= count[jobs]; i++) r[i] = wall[jobs, i] / limit
      ratio = median(r, count[jobs])
      printf "-j %-3d %8.3f s %8.3f s %8.3f  <= 1.1\n", jobs, ratio * limit / 1e9, limit / 1e9, ratio
      if (summary != "") printf "unchanged run / its lookups, -j %d\t%.3f\t<= 1.1\tyes\n", jobs, ratio >>summary
    }
  }' "$work/runs.txt"
