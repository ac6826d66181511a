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
# With REPUBLISH_BENCH_SUMMARY naming a file, each ratio that has a target is also appended to it
# as "<what><tab><ratio><tab><target><tab><judged>", for run_benchmarks.sh to gather. The targets
# are set for a 30 MB list: a smaller one carries the fixed costs of the process and of libyaml,
# so its ratios are shown but not judged.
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

# summary <MB> <what> <ratio> <target>
summary() {
  if [ -n "${REPUBLISH_BENCH_SUMMARY:-}" ]; then
    local judged=no
    [ "$1" -ge 30 ] && judged=yes
    printf '%s, %s MB\t%s\t%s\t%s\n' "$2" "$1" "$3" "$4" "$judged" >>"$REPUBLISH_BENCH_SUMMARY"
  fi
}

# field <line> <key>: the value of key=value in a line of image_list_peak_memory
field() { tr ' ' '\n' <<<"$1" | sed -n "s/^$2=//p"; }

echo "== time: decoding against libyaml pulling every event (target: ratio <= 1.5)"
filter="BM_DecodeVsLibyamlEvents/($(IFS='|'; echo "${sizes[*]}"))/"
"$bench" --benchmark_filter="$filter" --benchmark_counters_tabular=true \
  --benchmark_out="$scratch/time.csv" --benchmark_out_format=csv 2>/dev/null |
  grep -E '^(Benchmark|BM_)'
# The CSV names its counters in the header line; the size is the name's first argument.
while read -r mb ratio; do
  summary "$mb" "decode time / libyaml events" "$ratio" "<= 1.5"
done < <(awk -F, '
  $1 == "name" { for (i = 1; i <= NF; i++) if ($i == "\"ratio\"" || $i == "ratio") column = i; next }
  column && $1 ~ /BM_DecodeVsLibyamlEvents\// { split($1, parts, "/"); printf "%s %.3f\n", parts[2], $column }
' "$scratch/time.csv")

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
  summary "$mb" "decode peak memory / input" \
    "$(awk -v d="$(field "$decode_line" peak_bytes)" -v i="$input" 'BEGIN { printf "%.3f", d / i }')" \
    "< 6"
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
