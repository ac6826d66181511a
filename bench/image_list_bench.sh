#!/usr/bin/env bash
# Prints how decoding an image list compares with libyaml alone and with the input's size, from a
# build configured with -DREPUBLISH_BENCHMARKS=ON (Release):
#
#   image_list_bench.sh <build dir> [sizes in MB...]     default sizes: 3 10 30 (1 also timed)
#
# Time: image_list_bench pulls libyaml's events and decodes in the same iterations, side by
# side. Memory: image_list_peak_memory measures one thing per process, so each peak resident
# size (getrusage) stands alone; "read" is the process with the file read and nothing else.
#
# The targets guard against regressions: a 30 MB list decodes in at most 3x the time libyaml takes
# to pull its events, with a peak under 6x the input, and the alias bomb is stopped within 50 ms.
#
# With REPUBLISH_BENCH_SUMMARY naming a file, each figure that has a target is also appended to it
# as "<what><tab><figure><tab><target><tab><judged>", for run_benchmarks.sh to gather. The list
# targets are set for a 30 MB list: a smaller one carries the fixed costs of the process and of
# libyaml, so its ratios are shown but not judged.
set -euo pipefail

build=$1
shift
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(3 10 30)
bench=$build/bench/image_list_bench
memory=$build/bench/image_list_peak_memory
for program in "$bench" "$memory"; do
  [ -x "$program" ] || { echo "missing $program: build with -DREPUBLISH_BENCHMARKS=ON" >&2; exit 1; }
done
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# summary <what> <figure> <target> <judged: yes or no>
summary() {
  if [ -n "${REPUBLISH_BENCH_SUMMARY:-}" ]; then
    printf '%s\t%s\t%s\t%s\n' "$@" >>"$REPUBLISH_BENCH_SUMMARY"
  fi
}

# list_summary <MB> <what> <ratio> <target>: judged from 30 MB on
list_summary() {
  local judged=no
  [ "$1" -ge 30 ] && judged=yes
  summary "$2, $1 MB" "$3" "$4" "$judged"
}

# field <line> <key>: the value of key=value in a line of image_list_peak_memory
field() { tr ' ' '\n' <<<"$1" | sed -n "s/^$2=//p"; }

echo "== time: decoding against libyaml pulling every event (target at 30 MB: ratio <= 3)"
filter="BM_DecodeVsLibyamlEvents/($(IFS='|'; echo "${sizes[*]}"))/"
"$bench" --benchmark_filter="$filter" --benchmark_counters_tabular=true \
  --benchmark_out="$scratch/time.csv" --benchmark_out_format=csv 2>/dev/null |
  grep -E '^(Benchmark|BM_)'
# The CSV names its counters in the header line; the size is the name's first argument.
while read -r mb ratio; do
  list_summary "$mb" "decode time / libyaml events" "$ratio" "<= 3"
done < <(awk -F, '
  $1 == "name" { for (i = 1; i <= NF; i++) if ($i == "\"ratio\"" || $i == "ratio") column = i; next }
  column && $1 ~ /BM_DecodeVsLibyamlEvents\// { split($1, parts, "/"); printf "%s %.3f\n", parts[2], $column }
' "$scratch/time.csv")

echo
echo "== memory: whole-process peak resident size (target at 30 MB: decode under 6x the input),"
echo "   and CPU time of a cold process, where every page decoding touches is a fresh page fault"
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
  list_summary "$mb" "decode peak memory / input" \
    "$(awk -v d="$(field "$decode_line" peak_bytes)" -v i="$input" 'BEGIN { printf "%.3f", d / i }')" \
    "< 6"
  rm -f "$file"
done

echo
echo "== hostile inputs (target: the alias bomb stopped within 50 ms)"
"$bench" --benchmark_filter='BM_(AliasBomb|DeepBlockNesting|DeepFlowNesting)' 2>/dev/null |
  grep -E '^(Benchmark|BM_)'
baseline=$("$memory" bomb 0)
bomb=$("$memory" bomb 60)
[ "${bomb#*outcome=}" = "yaml: document contains excessive aliasing" ] ||
  { echo "alias bomb not stopped: $bomb"; exit 1; }
# Judged in a cold process, the decoder's first pages faulted in, rather than warm in a loop.
bomb_ms=$(awk -v s="$(field "$bomb" seconds)" 'BEGIN { printf "%.2f", s * 1000 }')
echo "alias bomb (60 doubling levels): ${bomb#*outcome=} in $bomb_ms ms," \
  "peak $(field "$bomb" peak_bytes) bytes against $(field "$baseline" peak_bytes) for one level"
summary "alias bomb stopped, ms" "$bomb_ms" "< 50" yes
