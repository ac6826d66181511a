#!/usr/bin/env bash
# Measures the most memory a whole run over a long list holds at once: 200 000 tags in about
# 20 MB, five to an image, with no docker on PATH, so that every tag fails at once and the run
# goes through the list in seconds. Target: at most 132 MB resident, what a run over that list
# took before each tag came to be described up front, which doubled it. With
# REPUBLISH_BENCH_SUMMARY naming a file, the figure is also appended to it.
#
#   whole_run_memory_bench.sh <build dir> [tags (default 200000)]
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source-path=SCRIPTDIR
source "$here/lib.sh"
bench_setup "${1:?usage: whole_run_memory_bench.sh <build dir> [tags]}" instant_docker peak_memory
tags=${2:-200000}
rm "$work/bin/docker"

awk -v tags="$tags" 'BEGIN {
  print "target: registry.example.com/mirror"
  print "images:"
  for (i = 0; i < tags; i++) {
    if (i % 5 == 0) {
      printf "  - name: image-%06d\n    from: registry.example.com/upstream/image-%06d\n    tags:\n", i / 5, i / 5
    }
    printf "      - tag: \"v1.%06d\"\n        platforms: [linux/amd64, linux/arm64, linux/arm/v7]\n", i
  }
}' >"$work/images.yaml"
listBytes=$(stat -c %s "$work/images.yaml")

read -r status peakKib < <(cd "$work" && env PATH="$work/bin" TZ=UTC "$bench/peak_memory" "$republish")
processed=$(sed -n 's/^Total tags processed: //p' "$work"/build_*.log)
if [ "$status" != 1 ] || [ "$processed" != "$tags" ]; then
  echo "the run ended with status $status after ${processed:-no} tags; expected 1 after $tags" >&2
  exit 1
fi

awk -v tags="$tags" -v bytes="$listBytes" -v kib="$peakKib" -v summary="${REPUBLISH_BENCH_SUMMARY:-}" 'BEGIN {
  mb = kib * 1024 / 1e6
  printf "%d tags in a list of %.1f MB: peak %.1f MB resident (%.2fx the list), target <= 132 MB\n", tags, bytes / 1e6, mb, kib * 1024 / bytes
  if (summary != "") printf "whole run of %d tags, peak MB\t%.1f\t<= 132\tyes\n", tags, mb >>summary
}'
