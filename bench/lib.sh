# shellcheck shell=bash
# What the whole-run benchmarks share: the programs they take from a build, a scratch directory
# with a stand-in for docker, the image list they run over, the check that a run built every
# tag, and the median their awk reports take. Sourced by tool_run_bench.sh and
# parallel_run_bench.sh.

# bench_setup <build dir> <stand-in> <program...>: sets republish, bench (the build's bench/) and
# work (a scratch directory removed at exit, with the stand-in as $work/bin/docker). Exits when
# the tool, the stand-in or a program is missing.
bench_setup() {
  local build program programs=()
  build=$(cd "$1" && pwd) || exit 1
  republish=$build/src/cli/republish
  bench=$build/bench
  for program in "${@:2}"; do programs+=("$bench/$program"); done
  for program in "$republish" "${programs[@]}"; do
    [ -x "$program" ] || { echo "missing $program: build with -DREPUBLISH_BENCHMARKS=ON" >&2; exit 1; }
  done
  work=$(mktemp -d "${TMPDIR:-/tmp}/republish-bench-XXXXXX")
  trap 'rm -rf "$work"' EXIT
  mkdir "$work/bin"
  cp "$bench/$2" "$work/bin/docker"
}

# image_list <tags> <tags per image>: a list of tags tag0, tag1... of images image0, image1...,
# each for two platforms, named as the floor loops name them.
image_list() {
  local i
  echo "target: bench.example/ns"
  echo "images:"
  for ((i = 0; i < $1; i++)); do
    if ((i % $2 == 0)); then
      echo "  - name: image$((i / $2))"
      echo "    tags:"
    fi
    echo "      - tag: tag$i"
    echo "        platforms: [linux/amd64, linux/arm64]"
  done
}

# check_every_tag_built <directory> <tags> <what ran>: exits when the build log in the directory
# does not count all the tags or holds an error record, showing the first ones.
check_every_tag_built() {
  local processed
  processed=$(sed -n 's/^Total tags processed: //p' "$1"/build_*.log)
  if [ "$processed" != "$2" ] || grep -q ' | Error' "$1"/build_*.log; then
    echo "$3 did not build all $2 tags (it processed ${processed:-none}); its first errors:" >&2
    grep ' | Error' "$1"/build_*.log | head -3 >&2
    exit 1
  fi
}

# An awk function: the median of values[1..n], which it sorts.
# shellcheck disable=SC2034 # used by the scripts that source this
readonly kAwkMedian='
  function median(values, n,    i, j, t) {
    for (i = 2; i <= n; i++)
      for (j = i; j > 1 && values[j - 1] > values[j]; j--) { t = values[j]; values[j] = values[j - 1]; values[j - 1] = t }
    return values[int((n + 1) / 2)]
  }'
