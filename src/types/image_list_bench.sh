#!/usr/bin/env bash
# Prints how decoding an image list compares with libyaml alone and with the input's size, from a
# build configured with -DREPUBLISH_BENCHMARKS=ON (Release):
#
#   image_list_bench.sh <build dir> [sizes in MB...]     default sizes: 3 10 30
#
# Time: image_list_bench pulls libyaml's events and decodes in the same iterations, side by
# side. Memory: image_list_peak_memory measures one thing per process, so each peak resident
# size (getrusage) stands alone; "read" is the process with the file read and nothing else.
set -euo pipefail

build=$1
shift
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(3 10 30)
bench=$build/src/types/image_list_bench
memory=$build/src/types/image_list_peak_memory
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# field <line> <key>: the value of key=value in a line of image_list_peak_memory
field() { tr ' ' '\n' <<<"$1" | sed -n "s/^$2=//p"; }

echo "== time: decoding against libyaml pulling every event (target: ratio <= 1.5)"
filter="BM_DecodeVsLibyamlEvents/($(IFS='|'; echo "${sizes[*]}"))/"
"$bench" --benchmark_filter="$filter" --benchmark_counters_tabular=true 2>/dev/null |
  grep -E '^(Benchmark|BM_)'

echo
echo "== memory: whole-process peak resident size (target: decode under 6x the input), and"
echo "   CPU time of a cold process, where every page decoding touches is a fresh page fault"
printf '%8s %12s %12s %12s %12s %10s %10s %12s\n' MB input read events decode decode/in \
  cpu_s/MB decode/events
for mb in "${sizes[@]}"; do
  file=$scratch/images_$mb.yaml
  "$memory" generate "$mb" "$file"
  read_line=$("$memory" read "$file")
  events_line=$("$memory" events "$file")
  decode_line=$("$memory" decode "$file")
  [ "${decode_line#*outcome=}" = ok ] || { echo "decode failed: $decode_line"; exit 1; }
  input=$(field "$decode_line" input_bytes)
  awk -v mb="$mb" -v input="$input" -v read="$(field "$read_line" peak_bytes)" \
    -v events="$(field "$events_line" peak_bytes)" -v decode="$(field "$decode_line" peak_bytes)" \
    -v seconds="$(field "$decode_line" seconds)" -v eventsSeconds="$(field "$events_line" seconds)" \
    'BEGIN { printf "%8s %12d %12d %12d %12d %9.2fx %10.4f %11.2fx\n", mb, input, read, events,
             decode, decode / input, seconds / (input / 1048576), seconds / eventsSeconds }'
  rm -f "$file"
done

echo
echo "== hostile inputs"
"$bench" --benchmark_filter='BM_(AliasBomb|DeepBlockNesting|DeepFlowNesting)' 2>/dev/null |
  grep -E '^(Benchmark|BM_)'
baseline=$("$memory" bomb 0)
bomb=$("$memory" bomb 60)
echo "alias bomb (60 doubling levels): ${bomb#*outcome=} in $(field "$bomb" seconds)s," \
  "peak $(field "$bomb" peak_bytes) bytes against $(field "$baseline" peak_bytes) for one level"
