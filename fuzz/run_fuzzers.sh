#!/usr/bin/env bash
# Runs every libFuzzer target of a fuzzing build for a bounded time each, starting from the seed
# corpora kept in the repository. New inputs go to a scratch directory, never into the repo.
#
#   run_fuzzers.sh <build dir> [seconds per target]
set -euo pipefail

build=$1
seconds=${2:-60}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

status=0
for fuzzer in "$build"/fuzz/*_fuzz; do
  [ -x "$fuzzer" ] || continue
  name=$(basename "$fuzzer")
  mkdir -p "$scratch/$name"
  seeds=()
  [ -d "$here/corpus/$name" ] && seeds=("$here/corpus/$name")
  echo "fuzz: $name for ${seconds}s"
  # -timeout catches inputs that take super-linear time; a crash input lands in the scratch dir
  # and is printed below so it can be turned into a regression case.
  if ! "$fuzzer" -max_total_time="$seconds" -timeout=2 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$scratch/" "$scratch/$name" "${seeds[@]}" \
      >"$scratch/$name.log" 2>&1; then
    status=1
    tail -n 60 "$scratch/$name.log"
    for artifact in "$scratch"/crash-* "$scratch"/leak-* "$scratch"/timeout-* "$scratch"/oom-*; do
      [ -e "$artifact" ] || continue
      echo "fuzz: $name failing input $(basename "$artifact") (base64):"
      base64 "$artifact" | head -c 4096
      echo
    done
  else
    grep -E '^stat::(number_of_executed_units|new_units_added)' "$scratch/$name.log" || true
  fi
done
exit $status
