#!/usr/bin/env bash
# The registry suite: republish against a real registry and a real image builder, with no Docker
# engine on the machine. It starts docker-registry on the loopback interface, seeds it with small
# multi-platform base images made here, puts a buildx-compatible stand-in `docker` first on PATH,
# runs republish on an image list and checks through the registry's HTTP API what was published.
# Then it runs republish with the machine's own docker client, which has no buildx plugin, and
# checks that every tag fails the way the client reports it.
#
#   tests/e2e/run.sh [path/to/republish]
#
# The binary comes from the argument, else $REPUBLISH, else build/release/src/cli/republish in
# this checkout. REPUBLISH_E2E_BUILDER=skopeo makes the stand-in copy instead of building even
# where buildah runs; REPUBLISH_E2E_KEEP=1 keeps the temporary directory for a look afterwards.
# Needs docker-registry, skopeo, buildah (optional), curl, jq and prometheus-node-exporter; no
# network beyond loopback.
set -uo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/../.." && pwd)
suite_name=e2e
# shellcheck source-path=SCRIPTDIR
source "$here/../checks.sh"
# shellcheck source-path=SCRIPTDIR
source "$here/lib.sh"

republish=${1:-${REPUBLISH:-$repo/build/release/src/cli/republish}}
case "$republish" in /*) ;; *) republish=$PWD/$republish ;; esac

# Only the loopback registry is ever contacted; a proxy from the environment would break that.
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY all_proxy ALL_PROXY
export NO_PROXY=127.0.0.1,localhost no_proxy=127.0.0.1,localhost
export TZ=UTC LC_ALL=C

cleanup() {
  stop_node_exporter
  stop_registry
  if [ -n "${work:-}" ]; then
    if [ "${REPUBLISH_E2E_KEEP:-}" = 1 ]; then say "e2e: kept $work"; else rm -rf "$work"; fi
  fi
}

require_tools "Debian: apt-get install docker-registry skopeo buildah curl jq prometheus-node-exporter" \
  docker-registry skopeo curl jq tar gzip sha256sum prometheus-node-exporter
[ -x "$republish" ] || die "no republish binary at $republish (build it, or pass its path)"

work=$(mktemp -d "${TMPDIR:-/tmp}/republish-e2e.XXXXXX")
start_registry "$work/registry" || die "cannot start docker-registry"
say "e2e: registry at $registry_address (pid $registry_pid)"
registry=$registry_address

# Base images: a source repository for an image with `from`, and a top-level repository that an
# image without `from` resolves to by its short name.
for base in upstream/alpine:3.19 upstream/alpine:3.20 plain:1.0 plain:2.0; do
  seed_base "$work" "${base%:*}" "${base##*:}" || die "cannot seed $base"
done
check_equal "seeded upstream/alpine:3.20 lists the three base platforms" \
  "$(printf '%s\n' "${kBasePlatforms[@]}" | sort)" "$(index_platforms upstream/alpine 3.20)"

# The stand-in's state, passed to it through republish's environment.
state=$work/state
mkdir -p "$state/tmp" "$state/buildah/root" "$state/buildah/run" "$work/bin"
cat >"$state/registries.conf" <<EOF
unqualified-search-registries = ["$registry"]
short-name-mode = "permissive"

[[registry]]
location = "$registry"
insecure = true
EOF
export REPUBLISH_E2E_STATE=$state REPUBLISH_E2E_REGISTRY=$registry
ln -s "$here/docker_stand_in.sh" "$work/bin/docker"
stand_in_path=$work/bin:$PATH

# buildah_runs: whether buildah can build here; on failure leaves its last words in $buildah_reason.
buildah_reason=
buildah_runs() {
  if ! command -v buildah >/dev/null; then
    buildah_reason="buildah is not installed"
    return 1
  fi
  mkdir -p "$work/probe"
  printf 'FROM %s/upstream/alpine:3.19\n' "$registry" >"$work/probe/Dockerfile"
  if ! (cd "$work/probe" && CONTAINERS_REGISTRIES_CONF=$state/registries.conf TMPDIR=$state/tmp \
    BUILDAH_ISOLATION=chroot buildah --storage-driver vfs --root "$state/buildah/root" \
    --runroot "$state/buildah/run" build --quiet --tls-verify=false --platform linux/amd64 \
    -f Dockerfile . >/dev/null 2>"$work/probe/err"); then
    buildah_reason="buildah cannot build here: $(tail -n 1 "$work/probe/err")"
    return 1
  fi
}

builders=(skopeo)
if [ "${REPUBLISH_E2E_BUILDER:-}" = skopeo ]; then
  builder=skopeo
  say "e2e: REPUBLISH_E2E_BUILDER=skopeo: the stand-in copies with skopeo instead of building"
elif buildah_runs; then
  builder=buildah
  builders=(buildah skopeo)
else
  builder=skopeo
  say "e2e: FALLBACK: $buildah_reason; the stand-in copies the requested platforms with skopeo"
  skip "buildah builds ($buildah_reason): the stand-in copies the requested platforms with skopeo"
fi
say "e2e: the stand-in docker builds with $builder"

# check_published <repository> <tag> <base repository> <base tag> <platforms joined with ,>:
# the tag is an index of exactly those platforms, and each platform's image has the base's layers
# for that same platform, with blobs that really hold them.
check_published() {
  local repository=$1 tag=$2 baseRepository=$3 baseTag=$4 platforms=$5 platform
  check_equal "$repository:$tag is an index of exactly $platforms" \
    "$(tr , '\n' <<<"$platforms" | sort)" "$(index_platforms "$repository" "$tag")"
  local wanted=()
  IFS=, read -r -a wanted <<<"$platforms"
  for platform in "${wanted[@]}"; do
    local published base
    published=$(platform_config "$repository" "$tag" "$platform" |
      jq -c '{os, architecture, variant, layers: .rootfs.diff_ids}')
    base=$(platform_config "$baseRepository" "$baseTag" "$platform" |
      jq -c '{os, architecture, variant, layers: .rootfs.diff_ids}')
    if [ -n "$base" ] && [ "$published" = "$base" ]; then
      pass "$repository:$tag $platform has the layers of $baseRepository:$baseTag $platform"
    else
      fail "$repository:$tag $platform has the layers of $baseRepository:$baseTag $platform"
      say "       published: ${published:-nothing}"
      say "       base:      ${base:-nothing}"
    fi
    check "$repository:$tag $platform layer blobs hold the layers its config names" \
      layers_match_config "$repository" "$tag" "$platform"
  done
}

# check_unpublished <repository> <tag>
check_unpublished() {
  check_equal "nothing published as $1:$2" 404 "$(http_status "$1/manifests/$2")"
}

# --- The stand-in on its own, with hand-written Dockerfiles -------------------------------------

self=$work/stand-in
mkdir -p "$self"
printf 'FROM %s/upstream/alpine:3.20\n' "$registry" >"$self/Dockerfile.alpine:3.20"
printf 'FROM plain:1.0\n' >"$self/Dockerfile.plain:1.0"

# Command lines republish never passes; each must be refused before anything is built.
refused_lines=(
  "buildx build --push --platform linux/amd64 -t $registry/refused/x:1 -f Dockerfile.plain:1.0"
  "buildx build --push --platform linux/amd64 -t $registry/refused/x:1 -f Dockerfile.plain:1.0 . extra"
  "buildx build --load --platform linux/amd64 -t $registry/refused/x:1 -f Dockerfile.plain:1.0 ."
  "build buildx --push --platform linux/amd64 -t $registry/refused/x:1 -f Dockerfile.plain:1.0 ."
  "buildx build --push --platform linux/amd64 --tag $registry/refused/x:1 -f Dockerfile.plain:1.0 ."
  "buildx build --push --platform linux/amd64 -t $registry/refused/x:1 -f Dockerfile.plain:1.0 ./"
)
for line in "${refused_lines[@]}"; do
  read -r -a args <<<"$line"
  (cd "$self" && PATH=$stand_in_path REPUBLISH_E2E_BUILDER=$builder docker "${args[@]}" \
    >/dev/null 2>"$self/refused.err")
  status=$?
  if [ $status -eq 125 ] && grep -q 'unsupported command line' "$self/refused.err"; then
    pass "stand-in refuses: docker $line"
  else
    fail "stand-in refuses: docker $line (exit $status)"
  fi
done
check_unpublished refused/x 1

for mode in "${builders[@]}"; do
  (cd "$self" && PATH=$stand_in_path REPUBLISH_E2E_BUILDER=$mode docker buildx build --push \
    --platform linux/arm64,linux/arm/v7 -t "$registry/stand-in-$mode/alpine:3.20" \
    -f Dockerfile.alpine:3.20 . >"$self/$mode.out" 2>&1)
  check_equal "stand-in ($mode) builds a qualified base for two platforms" 0 $?
  check_published "stand-in-$mode/alpine" 3.20 upstream/alpine 3.20 linux/arm64,linux/arm/v7

  (cd "$self" && PATH=$stand_in_path REPUBLISH_E2E_BUILDER=$mode docker buildx build --push \
    --platform linux/amd64 -t "$registry/stand-in-$mode/plain:1.0" \
    -f Dockerfile.plain:1.0 . >"$self/$mode.out" 2>&1)
  check_equal "stand-in ($mode) builds a short-named base for one platform" 0 $?
  check_published "stand-in-$mode/plain" 1.0 plain 1.0 linux/amd64

  (cd "$self" && PATH=$stand_in_path REPUBLISH_E2E_BUILDER=$mode docker buildx build --push \
    --platform linux/amd64,linux/s390x -t "$registry/stand-in-$mode/plain:missing-platform" \
    -f Dockerfile.plain:1.0 . >"$self/$mode.out" 2>&1)
  check_equal "stand-in ($mode) fails like buildx for a platform the base lacks" 1 $?
  check_unpublished "stand-in-$mode/plain" missing-platform
done

# --- Log records ---------------------------------------------------------------------------------

kTimestamp='[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z'
kDuration='([0-9]+(\.[0-9]+)?(ns|µs|ms|s)|([0-9]+h)?[0-9]+m[0-9]+(\.[0-9]+)?s)'

# literal <text>: the text as an extended regular expression that matches only itself.
literal() {
  sed 's/[][\.*^$+?(){}|]/\\&/g' <<<"$1"
}

start_line() { echo "^Process started at: $kTimestamp\$"; }
# build_record <target> <name> <tag> <platforms>
build_record() {
  echo "^$kTimestamp \\| $(literal "Image: $2 | Tag: $3 | Platforms: $4 | Pushed to: $1/$2:$3 | Duration: ")$kDuration\$"
}
# error_record <message>
error_record() { echo "^$kTimestamp \\| $(literal "$1")\$"; }
# summary <images> <tags>: the four lines of the completion summary.
summary() {
  echo "^Build completed at: $kTimestamp\$"
  echo "^Total images built: $1\$"
  echo "^Total tags processed: $2\$"
  echo "^Total execution time: $kDuration\$"
}

# check_log <directory> <dates> < patterns: the directory holds one build log, named after one of
# the dates, whose lines match the patterns (one a line on standard input) one for one.
check_log() {
  local dir=$1 dates=$2 patterns=()
  mapfile -t patterns
  set -- "${patterns[@]}"
  local logs=("$dir"/build_*.log)
  if [ ${#logs[@]} -ne 1 ] || [ ! -f "${logs[0]}" ]; then
    fail "one build log in $(basename "$dir") (found: ${logs[*]##*/})"
    return
  fi
  local name=${logs[0]##*/}
  check "build log named after the run's day: $name" grep -qw "${name//[^0-9]/}" <<<"$dates"
  local lines=() i ok=1
  mapfile -t lines <"${logs[0]}"
  [ ${#lines[@]} -eq $# ] || ok=0
  for ((i = 0; ok && i < $#; i++)); do
    local pattern=${*:i+1:1}
    [[ ${lines[i]} =~ $pattern ]] || ok=0
  done
  if [ $ok -eq 1 ]; then
    pass "build log has the start line, the $(($# - 5)) records in order and the summary"
  else
    fail "build log has the start line, the $(($# - 5)) records in order and the summary"
    say "       expected lines matching:" && printf '         %s\n' "$@"
    say "       log:" && sed 's/^/         /' "${logs[0]}"
  fi
}

# check_dockerfiles <directory> <name:tag...>: exactly these Dockerfiles are left in the directory.
check_dockerfiles() {
  local dir=$1
  shift
  check_equal "Dockerfiles left in $(basename "$dir"): ${*:-none}" \
    "$(printf 'Dockerfile.%s\n' "$@" | sort)" \
    "$(cd "$dir" && find . -maxdepth 1 -name 'Dockerfile.*' -printf '%f\n' | sort)"
}

# check_dockerfile <directory> <name:tag> <source reference>: what the left Dockerfile says.
check_dockerfile() {
  check_equal "Dockerfile.$2 starts from $3:${2##*:}" "FROM $3:${2##*:}" "$(cat "$1/Dockerfile.$2" 2>&1)"
  check_equal "Dockerfile.$2 is that one line" 1 "$(wc -l <"$1/Dockerfile.$2")"
}

today() { date -u +%Y%m%d; }

# show_output_if_failed <run>: after failed checks, what republish and its children printed.
show_output_if_failed() {
  [ "$failed" -gt "$failed_before" ] || return 0
  say "       republish's standard output (last lines):"
  tail -n 20 "$work/$1.out" | sed 's/^/         /'
  say "       republish's standard error (last lines):"
  tail -n 40 "$work/$1.err" | sed 's/^/         /'
}

# --- republish through the stand-in: what it publishes ---------------------------------------------

run=$work/publish
mkdir -p "$run"
target=$registry/mirror
cat >"$run/images.yaml" <<EOT
target: $target
images:
  - name: tools
    from: $registry/upstream/alpine
    tags:
      - tag: "3.19"
        platforms: [linux/arm64]
      - tag: "3.20"
        platforms: [linux/amd64, linux/arm64, linux/arm/v7]
      - tag: "3.21"       # the source has no such tag
        platforms: [linux/amd64]
  - name: plain           # no from: built from plain itself
    tags:
      - tag: "1.0"
        platforms: [linux/amd64, linux/arm/v7]
      - tag: "2.0"        # the source has no linux/s390x
        platforms: [linux/amd64, linux/s390x]
EOT
dates=$(today)
(cd "$run" && PATH=$stand_in_path REPUBLISH_E2E_BUILDER=$builder "$republish" \
  >"$work/publish.out" 2>"$work/publish.err" </dev/null)
status=$?
dates+=" $(today)"
say "e2e: republish through the stand-in exited $status"
failed_before=$failed

check_published mirror/tools 3.19 upstream/alpine 3.19 linux/arm64
check_published mirror/tools 3.20 upstream/alpine 3.20 linux/amd64,linux/arm64,linux/arm/v7
check_published mirror/plain 1.0 plain 1.0 linux/amd64,linux/arm/v7
check_unpublished mirror/tools 3.21
check_unpublished mirror/plain 2.0
check_equal "mirror holds exactly the built repositories" "$(printf '%s\n' mirror/plain mirror/tools)" \
  "$(repositories | grep '^mirror/')"
check_equal "mirror/tools holds exactly the built tags" "$(printf '%s\n' 3.19 3.20)" "$(tags_of mirror/tools)"
check_equal "mirror/plain holds exactly the built tag" 1.0 "$(tags_of mirror/plain)"

check_dockerfiles "$run" plain:2.0 tools:3.21
check_dockerfile "$run" tools:3.21 "$registry/upstream/alpine"
check_dockerfile "$run" plain:2.0 plain

check_log "$run" "$dates" < <(
  start_line
  build_record "$target" tools 3.19 linux/arm64
  build_record "$target" tools 3.20 linux/amd64,linux/arm64,linux/arm/v7
  error_record "Error building image tools:3.21 for platforms linux/amd64: exit status 1"
  build_record "$target" plain 1.0 linux/amd64,linux/arm/v7
  error_record "Error building image plain:2.0 for platforms linux/amd64,linux/s390x: exit status 1"
  summary 2 5
)
check "the builder's own complaint reached republish's standard error" \
  grep -q "build of $target/tools:3.21 for linux/amd64 failed" "$work/publish.err"
check_equal "republish exits 1 when some tags fail" 1 "$status"
show_output_if_failed publish

# --- --skip-unchanged against the registry --------------------------------------------------------

inc=$work/incremental
mkdir -p "$inc"
itarget=$registry/incremental
write_incremental_list() {
  cat >"$inc/images.yaml" <<EOT
target: $itarget
images:
  - name: tools
    from: $registry/upstream/alpine
    tags:
      - tag: "3.19"
        platforms: [linux/arm64]
      - tag: "3.20"
        platforms: [linux/amd64, linux/arm64]
  - name: plain
    tags:
      - tag: "1.0"
        platforms: [$1]
EOT
}
write_incremental_list linux/amd64

# incremental_run <name> [variable=value...]: republish --skip-unchanged in $inc with a fresh log;
# sets status, built and skipped_tags (the name:tag of each such record, in log order,
# space-separated).
incremental_run() {
  local name=$1
  shift
  rm -f "$inc"/build_*.log
  (cd "$inc" && env PATH="$stand_in_path" REPUBLISH_E2E_BUILDER="$builder" "$@" "$republish" \
    --skip-unchanged >"$work/$name.out" 2>"$work/$name.err" </dev/null)
  status=$?
  built=$(sed -n 's/.* | Image: \([^ ]*\) | Tag: \([^ ]*\) | .*/\1:\2/p' "$inc"/build_*.log | xargs)
  skipped_tags=$(sed -n 's/.* | Skipped image \([^ ]*\) for .*/\1/p' "$inc"/build_*.log | xargs)
  failed_before=$failed
}

# target_digests: "<tag> <digest of the manifest bytes>" for each published incremental tag.
target_digests() {
  local repository tag
  for repository in incremental/tools incremental/plain; do
    for tag in $(tags_of "$repository"); do
      echo "$repository:$tag sha256:$(manifest_of "$repository" "$tag" | sha256sum | cut -d' ' -f1)"
    done
  done
}

# state_entry <repository:tag>: the state file's line for the published reference.
state_entry() { grep "^$registry/$1 " "$inc/republish.state"; }

# built_from <repository:tag>: the FROM line of the last build of the reference.
built_from() { grep "^$registry/$1 " "$state/built-from" | tail -n 1 | cut -d' ' -f2-; }

source_digest() {
  echo "sha256:$(manifest_of "$1" "$2" | sha256sum | cut -d' ' -f1)"
}

incremental_run skip-first
check_equal "first run with --skip-unchanged exits 0" 0 "$status"
check_equal "first run builds every tag" "tools:3.19 tools:3.20 plain:1.0" "$built"
check_published incremental/tools 3.20 upstream/alpine 3.20 linux/amd64,linux/arm64
first_digests=$(target_digests)
check_equal "the state file starts with its format line" "republish-state 1" \
  "$(head -n 1 "$inc/republish.state")"
check_equal "the state records each tag's source and what the registry holds for it" \
  "$itarget/plain:1.0 plain linux/amd64 $(source_digest plain 1.0) $(grep incremental/plain:1.0 <<<"$first_digests" | cut -d' ' -f2)
$itarget/tools:3.19 $registry/upstream/alpine linux/arm64 $(source_digest upstream/alpine 3.19) $(grep incremental/tools:3.19 <<<"$first_digests" | cut -d' ' -f2)
$itarget/tools:3.20 $registry/upstream/alpine linux/amd64,linux/arm64 $(source_digest upstream/alpine 3.20) $(grep incremental/tools:3.20 <<<"$first_digests" | cut -d' ' -f2)" \
  "$(tail -n +2 "$inc/republish.state")"
check_equal "the first build was pinned to the source digest" \
  "FROM $registry/upstream/alpine:3.20@$(source_digest upstream/alpine 3.20)" "$(built_from incremental/tools:3.20)"
show_output_if_failed skip-first

first_state=$(cat "$inc/republish.state")
builds_before=$(wc -l <"$state/built-from")
incremental_run skip-second
check_equal "an unchanged run exits 0" 0 "$status"
check_equal "an unchanged run builds nothing" "" "$built"
check_equal "an unchanged run skips every tag" "tools:3.19 tools:3.20 plain:1.0" "$skipped_tags"
check_equal "an unchanged run starts no build" "$builds_before" "$(wc -l <"$state/built-from")"
check_equal "an unchanged run leaves every target's digest" "$first_digests" "$(target_digests)"
check_equal "an unchanged run leaves the state as it was" "$first_state" "$(cat "$inc/republish.state")"
check "the skip record names the target and the pinned source" grep -qE \
  "^$kTimestamp \\| $(literal "Skipped image tools:3.20 for platforms linux/amd64,linux/arm64: $itarget/tools:3.20 is up to date with $registry/upstream/alpine:3.20@$(source_digest upstream/alpine 3.20)")\$" \
  "$inc"/build_*.log
show_output_if_failed skip-second

# The source changes upstream: 3.20 now holds what 3.19 holds. What it held first stays in the
# registry under its digest, for the pinned run below.
pinned_source=$(source_digest upstream/alpine 3.20)
skopeo copy -q --all --src-tls-verify=false --dest-tls-verify=false \
  "docker://$registry/upstream/alpine:3.19" "docker://$registry/upstream/alpine:3.20" ||
  die "cannot change upstream/alpine:3.20"
incremental_run skip-source-changed
check_equal "a changed source rebuilds only its tag" "tools:3.20" "$built"
check_equal "the other tags are skipped" "tools:3.19 plain:1.0" "$skipped_tags"
check_equal "the rebuild is pinned to the new source digest" \
  "FROM $registry/upstream/alpine:3.20@$(source_digest upstream/alpine 3.20)" "$(built_from incremental/tools:3.20)"
check_published incremental/tools 3.20 upstream/alpine 3.19 linux/amd64,linux/arm64
check_equal "the state records the new source digest" "$(source_digest upstream/alpine 3.20)" \
  "$(state_entry incremental/tools:3.20 | cut -d' ' -f4)"
show_output_if_failed skip-source-changed

write_incremental_list linux/amd64,linux/arm/v7
incremental_run skip-platforms-changed
check_equal "a tag whose platforms changed is rebuilt, alone" "plain:1.0" "$built"
check_published incremental/plain 1.0 plain 1.0 linux/amd64,linux/arm/v7
show_output_if_failed skip-platforms-changed

skopeo copy -q --all --src-tls-verify=false --dest-tls-verify=false \
  "docker://$registry/plain:2.0" "docker://$itarget/tools:3.19" || die "cannot overwrite tools:3.19"
incremental_run skip-target-overwritten
check_equal "a target overwritten by someone else is rebuilt, alone" "tools:3.19" "$built"
check_published incremental/tools 3.19 upstream/alpine 3.19 linux/arm64
show_output_if_failed skip-target-overwritten

rm "$inc/republish.state"
incremental_run skip-state-removed
check_equal "without a state file every tag is built" "tools:3.19 tools:3.20 plain:1.0" "$built"
show_output_if_failed skip-state-removed

# A run killed while it builds the last tag keeps what it finished.
rm "$inc/republish.state" "$inc"/build_*.log
rm -f "$state/hanging"
(cd "$inc" && exec env PATH="$stand_in_path" REPUBLISH_E2E_BUILDER="$builder" \
  REPUBLISH_E2E_HANG="$itarget/plain:1.0" "$republish" --skip-unchanged \
  >"$work/skip-killed.out" 2>"$work/skip-killed.err" </dev/null) &
killed_run=$!
for ((i = 0; i < 600; i++)); do
  [ -s "$state/hanging" ] && break
  sleep 0.2
done
kill -KILL "$killed_run" 2>/dev/null
wait "$killed_run" 2>/dev/null
[ -s "$state/hanging" ] && kill -KILL "$(cat "$state/hanging")" 2>/dev/null
check "the killed run reached its last tag" test -s "$state/hanging"
check_equal "the killed run kept the entries of the tags it finished" \
  "$itarget/tools:3.19 $itarget/tools:3.20" "$(tail -n +2 "$inc/republish.state" | cut -d' ' -f1 | xargs)"
incremental_run skip-after-kill
check_equal "the run after the kill builds only what was left" "plain:1.0" "$built"
check_equal "and skips what the killed run finished" "tools:3.19 tools:3.20" "$skipped_tags"
check_equal "and exits 0" 0 "$status"
show_output_if_failed skip-after-kill

# --- --metrics read by a real node exporter -------------------------------------------------------
# The collector's directory holds the file and nothing else of ours; its text-file collector must
# read every gauge, and find no file it cannot parse (a temporary, say).
collector=$work/collector
mkdir -p "$collector"
failed_before=$failed
(cd "$inc" && PATH=$stand_in_path REPUBLISH_E2E_BUILDER=$builder "$republish" --skip-unchanged \
  --metrics="$collector/republish.prom" >"$work/metrics.out" 2>"$work/metrics.err" </dev/null)
status=$?
check_equal "a run with --metrics exits 0" 0 "$status"
check_equal "the collector's directory holds the metrics file alone" republish.prom \
  "$(ls -A "$collector")"
if start_node_exporter "$collector" "$work/node-exporter.log"; then
  scraped=$(curl -fsS --noproxy '*' --max-time 10 "http://$exporter_address/metrics")
  stop_node_exporter
  for gauge in republish_run_start_timestamp_seconds republish_run_end_timestamp_seconds \
    republish_last_success_timestamp_seconds republish_run_duration_seconds; do
    check "the node exporter serves $gauge" grep -qE "^$gauge [0-9.e+]+\$" <<<"$scraped"
  done
  check_equal "the node exporter serves the run's outcome and counts as the file holds them" \
    "$(grep -E '^republish_(run_in_progress|run_success|tags|images_built)' "$collector/republish.prom" | sort)" \
    "$(grep -E '^republish_(run_in_progress|run_success|tags|images_built)' <<<"$scraped" | sort)"
  check_equal "the run is over and succeeded" "republish_run_in_progress 0
republish_run_success 1" "$(grep -E '^republish_run_(in_progress|success) ' <<<"$scraped")"
  check "the node exporter read the directory without an error" \
    grep -qx 'node_textfile_scrape_error 0' <<<"$scraped"
else
  check "the node exporter starts" false
fi
show_output_if_failed metrics

# --- a tag pinned in the list ---------------------------------------------------------------------

# upstream/alpine:3.20 has moved on; the pin names the image it held first, so the published image
# must have that image's layers, not those the tag holds now.
pin=$work/pinned
mkdir -p "$pin"
cat >"$pin/images.yaml" <<EOT
target: $registry/pinned
images:
  - name: tools
    from: $registry/upstream/alpine
    tags:
      - tag: "3.20"
        platforms: [linux/amd64, linux/arm64]
        digest: $pinned_source
EOT
check "the pin is not what upstream/alpine:3.20 holds now" \
  test "$pinned_source" != "$(source_digest upstream/alpine 3.20)"
# pinned_run <name> [option...]: republish in $pin with a fresh log; sets status.
pinned_run() {
  local name=$1
  shift
  rm -f "$pin"/build_*.log
  (cd "$pin" && env PATH="$stand_in_path" REPUBLISH_E2E_BUILDER="$builder" "$republish" "$@" \
    >"$work/$name.out" 2>"$work/$name.err" </dev/null)
  status=$?
  failed_before=$failed
}
pinned_run pinned-plain
check_equal "a pinned run exits 0" 0 "$status"
check_equal "the pinned build names the pin" \
  "FROM $registry/upstream/alpine:3.20@$pinned_source" "$(built_from pinned/tools:3.20)"
check_published pinned/tools 3.20 upstream/alpine "$pinned_source" linux/amd64,linux/arm64
show_output_if_failed pinned-plain

# No state yet: built again, and recorded as built from the pin.
pinned_run pinned-skip --skip-unchanged
check_equal "a pinned run with --skip-unchanged exits 0" 0 "$status"
check_published pinned/tools 3.20 upstream/alpine "$pinned_source" linux/amd64,linux/arm64
check_equal "the state records the pin as the source digest" "$pinned_source" \
  "$(grep "^$registry/pinned/tools:3.20 " "$pin/republish.state" | cut -d' ' -f4)"
pinned_run pinned-skip-again --skip-unchanged
check "the next run skips the pinned tag" grep -q " | Skipped image tools:3.20 for " "$pin"/build_*.log
show_output_if_failed pinned-skip

# --- republish with the machine's own docker client ----------------------------------------------

# The client with no buildx plugin refuses the command line, and republish must pass on its status
# and leave its words alone. Its settings go to a directory of ours, for the direct calls too.
export DOCKER_CONFIG=$work/docker-config
real_docker=$(command -v docker)
if [ -z "$real_docker" ]; then
  skip "the machine's own docker client: there is no docker on PATH"
elif docker buildx version >/dev/null 2>&1; then
  skip "the machine's own docker client: $real_docker has a buildx plugin and would really build"
else
  say "e2e: the machine's own docker client: $real_docker"
  direct=$work/direct
  mkdir -p "$direct"
  cat >"$direct/images.yaml" <<EOT
target: $registry/direct
images:
  - name: tools
    from: $registry/upstream/alpine
    tags:
      - tag: "3.19"
        platforms: [linux/amd64]
  - name: plain
    tags:
      - tag: "1.0"
        platforms: [linux/arm64, linux/arm/v7]
EOT
  dates=$(today)
  (cd "$direct" && "$republish" >"$work/direct.out" 2>"$work/direct.err" </dev/null)
  status=$?
  dates+=" $(today)"
  failed_before=$failed

  # What the client says and returns when called with the very same command lines.
  : >"$work/expected.out"
  : >"$work/expected.err"
  statuses=()
  for entry in tools:3.19:linux/amd64 plain:1.0:linux/arm64,linux/arm/v7; do
    IFS=: read -r name tag platforms <<<"$entry"
    (cd "$direct" && docker buildx build --push --platform "$platforms" -t "$registry/direct/$name:$tag" \
      -f "Dockerfile.$name:$tag" . >>"$work/expected.out" 2>>"$work/expected.err" </dev/null)
    statuses+=($?)
  done
  check "the client refuses both command lines when called directly (${statuses[*]})" \
    test "${statuses[0]}" -ne 0 -a "${statuses[1]}" -ne 0
  check_log "$direct" "$dates" < <(
    start_line
    error_record "Error building image tools:3.19 for platforms linux/amd64: exit status ${statuses[0]}"
    error_record "Error building image plain:1.0 for platforms linux/arm64,linux/arm/v7: exit status ${statuses[1]}"
    summary 0 2
  )
  check "the client's standard error reaches republish's untouched" cmp "$work/expected.err" "$work/direct.err"
  check "the client's standard output reaches republish's untouched" cmp "$work/expected.out" "$work/direct.out"
  check "the client's message is not empty" test -s "$work/direct.err"
  check_dockerfiles "$direct" plain:1.0 tools:3.19
  check_dockerfile "$direct" tools:3.19 "$registry/upstream/alpine"
  check_dockerfile "$direct" plain:1.0 plain
  check_equal "nothing published under direct/" "" "$(repositories | grep '^direct/')"
  check_equal "republish exits 1 when every tag fails" 1 "$status"
  show_output_if_failed direct
fi
