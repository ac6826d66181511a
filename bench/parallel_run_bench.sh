#!/usr/bin/env bash
# Measures whole runs with several clients at once, against the time their builds alone take: a
# stand-in client that takes a fixed time per build over many tags, run with -j 2, 4 and 8. The
# limit for N clients is ceil(tags / N) x that time; the tool's own share is the gap. A plain C
# loop keeping N clients running (parallel_floor) runs beside it under the same load, to tell the
# machine's share of the gap from the tool's. Also prints the tool's own CPU seconds per second of
# wall while 8 clients run (read over one second in the middle of a run of 8 tags of 2 s each with
# -j 8), which should be about zero: it sleeps in the kernel until a client ends.
#
#   parallel_run_bench.sh <build dir> [tags (default 64)] [build ms (default 200)] [rounds (default 3)]
#
# Targets: wall time at most 1.05x the limit for each N; CPU per wall second while 8 clients run
# at most 0.01. With REPUBLISH_BENCH_SUMMARY naming a file, each ratio is also appended to it as
# "<what><tab><ratio><tab><target><tab>yes".
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source-path=SCRIPTDIR
source "$here/lib.sh"
bench_setup "${1:?usage: parallel_run_bench.sh <build dir> [tags] [build ms] [rounds]}" \
  fixed_time_docker parallel_floor measure_process
tags=${2:-64}
milliseconds=${3:-200}
rounds=${4:-3}
# Eight tags per image, as the parallel floor names them.
image_list "$tags" 8 >"$work/images.yaml"

# One line per run: jobs, tool or floor, then measure_process's columns (cpu from stat, cpu from
# schedstat or 0, wall, exit status). The tool and the floor alternate.
: >"$work/runs.txt"
for ((round = 1; round <= rounds; round++)); do
  for jobs in 2 4 8; do
    (cd "$work" && rm -f build_*.log floor.log &&
      printf '%s floor ' "$jobs" >>runs.txt &&
      env FIXED_TIME_MS="$milliseconds" "$bench/measure_process" "$bench/parallel_floor" \
        "$tags" "$jobs" "$work/bin/docker" >>runs.txt &&
      printf '%s tool ' "$jobs" >>runs.txt &&
      env PATH="$work/bin:$PATH" TZ=UTC FIXED_TIME_MS="$milliseconds" \
        "$bench/measure_process" "$republish" -j "$jobs" >>runs.txt)
    check_every_tag_built "$work" "$tags" "the run with -j $jobs"
  done
done

# Eight clients that each take 2 s, all at once: once they have started the tool only waits. Its
# CPU time is read from /proc/<pid>/schedstat (nanoseconds on the CPU) 0.5 s and 1.5 s after the
# start, so the figure is what the tool spends while its clients run, not its start-up or the
# spawning of the clients.
mkdir "$work/steady"
image_list 8 8 >"$work/steady/images.yaml"
for ((round = 1; round <= rounds; round++)); do
  (cd "$work/steady" && rm -f build_*.log &&
    env PATH="$work/bin:$PATH" TZ=UTC FIXED_TIME_MS=2000 "$republish" -j 8 &
    tool=$!
    sleep 0.5
    cpuFrom=$(cut -d' ' -f1 "/proc/$tool/schedstat") wallFrom=$(date +%s%N)
    sleep 1
    cpuTo=$(cut -d' ' -f1 "/proc/$tool/schedstat") wallTo=$(date +%s%N)
    wait "$tool"
    echo "8 steady $cpuFrom $cpuTo $wallFrom $wallTo" >>"$work/runs.txt")
done

awk -v tags="$tags" -v ms="$milliseconds" -v rounds="$rounds" -v summary="${REPUBLISH_BENCH_SUMMARY:-}" \
  "$kAwkMedian"'
  $2 == "floor" { floorWall[$1, ++floors[$1]] = $5; next }
  $2 == "steady" { steadyShare[++steadies] = ($4 - $3) / ($6 - $5); next }
  {
    jobs = $1; n = ++count[jobs]
    wall[jobs, n] = $5
    cpu[jobs, n] = $4 > 0 ? $4 : $3
  }
  END {
    printf "%d tags of %d ms each, %d rounds, medians\n", tags, ms, rounds
    printf "%-6s %10s %10s %10s %12s %12s  %s\n", "jobs", "republish", "floor", "limit",
      "floor/limit", "tool/limit", "target"
    for (jobs = 2; jobs <= 8; jobs *= 2) {
      limit = int((tags + jobs - 1) / jobs) * ms * 1e6
      for (i = 1; i <= count[jobs]; i++) {
        w[i] = wall[jobs, i]; r[i] = wall[jobs, i] / limit
        f[i] = floorWall[jobs, i]; fr[i] = floorWall[jobs, i] / limit
      }
      ratio = median(r, count[jobs])
      printf "-j %-3d %8.3f s %8.3f s %8.3f s %12.3f %12.3f  <= 1.05\n", jobs, median(w, count[jobs]) / 1e9,
        median(f, count[jobs]) / 1e9, limit / 1e9, median(fr, count[jobs]), ratio
      if (summary != "") printf "parallel wall / builds alone, -j %d\t%.3f\t<= 1.05\tyes\n", jobs, ratio >>summary
    }
    for (i = 1; i <= count[8]; i++) c[i] = cpu[8, i] / tags
    printf "tool CPU per tag with -j 8: %.0f us\n", median(c, count[8]) / 1000
    share = median(steadyShare, steadies)
    printf "tool CPU seconds per wall second while 8 clients of 2 s run: %.4f  (target <= 0.01)\n", share
    if (summary != "") printf "tool CPU s per wall s, 8 clients running\t%.4f\t<= 0.01\tyes\n", share >>summary
  }' "$work/runs.txt"
