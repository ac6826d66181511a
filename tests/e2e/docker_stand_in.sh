#!/usr/bin/env bash
# A stand-in for `docker` with its buildx plugin, placed first on PATH by the registry suite under
# the name `docker`. It accepts exactly the command line republish passes,
#
#   docker buildx build --push --platform <platforms> -t <reference> -f <dockerfile> .
#
# and really builds and pushes: with buildah when it can run here, otherwise by copying exactly the
# requested platforms of the Dockerfile's base image with skopeo and writing the index. Like buildx
# it exits 1 when the build or the push fails, and 125 (with a message) on any other command line.
# A base pinned as "<name>:<tag>@<digest>" is pulled by its digest, as BuildKit does. Given
# "--metadata-file <path>" just before the ".", as --skip-unchanged passes it, it then writes the
# digest of the manifest (or index) it pushed to that file under "containerimage.digest", as buildx
# does: a JSON object written whole to a temporary file beside it and renamed over the path.
#
# It also answers the lookup of --skip-unchanged,
#
#   docker buildx imagetools inspect --format '{{.Manifest.Digest}}' <reference>
#
# with the digest of the raw bytes of the manifest (or index) the registry serves for the
# reference, or exits 1 when it serves none. REPUBLISH_E2E_HANG=<reference> makes a build of that
# reference write its process id to $REPUBLISH_E2E_STATE/hanging and wait to be killed. Every build
# appends "<reference> <the Dockerfile's FROM line>" to $REPUBLISH_E2E_STATE/built-from.
#
# The suite sets, and republish passes on:
#   REPUBLISH_E2E_STATE     directory with registries.conf, the buildah storage and a temp dir
#   REPUBLISH_E2E_BUILDER   buildah or skopeo
#   REPUBLISH_E2E_REGISTRY  host:port of the loopback registry; short names resolve there
set -uo pipefail

me="docker (registry suite stand-in)"

# The repository and tag on the loopback registry that `reference` names; short names resolve
# there, as the builders are told to.
registry_path() {
  local reference=$1 registry=${REPUBLISH_E2E_REGISTRY:?}
  case "$reference" in
    "$registry"/*) reference=${reference#"$registry"/} ;;
  esac
  echo "${reference%:*}/manifests/${reference##*:}"
}

# registry_digest <reference>: the digest of the raw bytes of the manifest (or index) the registry
# serves for the reference; fails when it serves none.
registry_digest() {
  local manifest status
  manifest=$(mktemp)
  curl -fsS --noproxy '*' --max-time 10 -o "$manifest" \
    -H "Accept: application/vnd.oci.image.index.v1+json,application/vnd.docker.distribution.manifest.list.v2+json,application/vnd.oci.image.manifest.v1+json,application/vnd.docker.distribution.manifest.v2+json" \
    "http://$REPUBLISH_E2E_REGISTRY/v2/$(registry_path "$1")"
  status=$?
  [ $status -eq 0 ] && echo "sha256:$(sha256sum "$manifest" | cut -d' ' -f1)"
  rm -f "$manifest"
  return $status
}

if [ $# -eq 6 ] && [ "$1" = buildx ] && [ "$2" = imagetools ] && [ "$3" = inspect ] &&
  [ "$4" = --format ] && [ "$5" = '{{.Manifest.Digest}}' ]; then
  registry_digest "$6" || { echo "ERROR: $6: not found" >&2; exit 1; }
  exit 0
fi

metadata=
if [ $# -eq 12 ] && [ "${10}" = --metadata-file ] && [ "${12}" = . ]; then
  metadata=${11}
  set -- "${@:1:9}" .
fi
if [ $# -ne 10 ] || [ "$1" != buildx ] || [ "$2" != build ] || [ "$3" != --push ] ||
  [ "$4" != --platform ] || [ "$6" != -t ] || [ "$8" != -f ] || [ "${10}" != . ]; then
  printf '%s: unsupported command line:' "$me" >&2
  printf ' [%s]' "$@" >&2
  printf '\n' >&2
  exit 125
fi
platforms=$5 reference=$7 dockerfile=$9

if [ -n "${REPUBLISH_E2E_HANG:-}" ] && [ "$reference" = "$REPUBLISH_E2E_HANG" ]; then
  echo $$ >"${REPUBLISH_E2E_STATE:?}/hanging"
  while :; do sleep 1; done
fi

state=${REPUBLISH_E2E_STATE:?$me: REPUBLISH_E2E_STATE is not set}
export CONTAINERS_REGISTRIES_CONF=$state/registries.conf
export TMPDIR=$state/tmp
export BUILDAH_ISOLATION=chroot

fail() {
  echo "$me: $*" >&2
  exit 1
}

# unpinned_tag <image>: "<name>:<tag>@<digest>" as "<name>@<digest>": BuildKit pulls such a base
# by its digest alone, and containers/image refuses a tag and a digest together.
unpinned_tag() {
  case "$1" in
    *@*) local name=${1%@*} && echo "${name%:*}@${1##*@}" ;;
    *) echo "$1" ;;
  esac
}

build_with_buildah() {
  local store=(--storage-driver vfs --root "$state/buildah/root" --runroot "$state/buildah/run")
  local list
  if grep -q '@' "$dockerfile"; then
    local pinned
    pinned=$(mktemp "$TMPDIR/Dockerfile.XXXXXX")
    echo "FROM $(unpinned_tag "$(sed -n 's/^FROM[[:space:]]\{1,\}//p' "$dockerfile")")" >"$pinned"
    dockerfile=$pinned
  fi
  list=localhost/republish-e2e-$$-$RANDOM
  # buildx shows its progress on standard error; so does this.
  buildah "${store[@]}" build --tls-verify=false --platform "$platforms" --manifest "$list" \
    -f "$dockerfile" . >&2 || fail "build of $reference for $platforms failed"
  buildah "${store[@]}" manifest push --quiet --all --tls-verify=false "$list" "docker://$reference"
  local status=$?
  buildah "${store[@]}" manifest rm "$list" >/dev/null 2>&1
  [ $status -eq 0 ] || fail "push of $reference failed"
}

# The fallback: no build at all, since a Dockerfile that is a single FROM line builds the base
# image unchanged. Copies the base's index into an OCI layout, keeps exactly the requested
# platforms in it, and pushes that.
build_with_skopeo() {
  local from
  from=$(sed -n 's/^FROM[[:space:]]\{1,\}\([^[:space:]]\{1,\}\)[[:space:]]*$/\1/p' "$dockerfile")
  if [ -z "$from" ] || [ "$(wc -l <"$dockerfile")" -ne 1 ]; then
    fail "build of $reference for $platforms failed: $dockerfile is not a single FROM line"
  fi
  from=$(unpinned_tag "$from")
  # A short name comes from the default registry, which here is the loopback one.
  case "$from" in
    */*) case "${from%%/*}" in *.* | *:* | localhost) ;; *) from=$REPUBLISH_E2E_REGISTRY/$from ;; esac ;;
    *) from=$REPUBLISH_E2E_REGISTRY/$from ;;
  esac
  local layout
  layout=$(mktemp -d "$TMPDIR/layout.XXXXXX")
  trap 'rm -rf "$layout"' EXIT
  skopeo copy -q --all --src-tls-verify=false "docker://$from" "oci:$layout:base" ||
    fail "build of $reference for $platforms failed: cannot pull $from"
  local baseIndex wanted=() platform os arch variant
  baseIndex=$layout/blobs/sha256/$(jq -r '.manifests[] |
    select(.annotations["org.opencontainers.image.ref.name"] == "base") | .digest[7:]' \
    "$layout/index.json")
  IFS=, read -r -a wanted <<<"$platforms"
  local entries=()
  for platform in "${wanted[@]}"; do
    IFS=/ read -r os arch variant <<<"$platform"
    entries+=("$(jq -ce --arg os "$os" --arg arch "$arch" --arg variant "$variant" '
      [.manifests[] | select(.platform.os == $os and .platform.architecture == $arch
                             and (.platform.variant // "") == $variant)] | first // empty' \
      "$baseIndex")") || fail "build of $reference for $platforms failed: $from has no $platform"
  done
  local index digest
  index=$(printf '%s\n' "${entries[@]}" | jq -cs \
    '{schemaVersion: 2, mediaType: "application/vnd.oci.image.index.v1+json", manifests: .}')
  digest=$(printf '%s' "$index" | sha256sum | cut -d' ' -f1)
  printf '%s' "$index" >"$layout/blobs/sha256/$digest"
  jq --arg digest "sha256:$digest" --argjson size "${#index}" '.manifests += [{
      mediaType: "application/vnd.oci.image.index.v1+json", digest: $digest, size: $size,
      annotations: {"org.opencontainers.image.ref.name": "out"}}]' \
    "$layout/index.json" >"$layout/index.new" && mv "$layout/index.new" "$layout/index.json"
  skopeo copy -q --all --dest-tls-verify=false "oci:$layout:out" "docker://$reference" ||
    fail "push of $reference failed"
}

# What each build started from, for the suite to read: "<reference> <the Dockerfile's line>".
echo "$reference $(head -n 1 "$dockerfile")" >>"$state/built-from"

case "${REPUBLISH_E2E_BUILDER:-}" in
  buildah) build_with_buildah ;;
  skopeo) build_with_skopeo ;;
  *) fail "REPUBLISH_E2E_BUILDER must be buildah or skopeo" ;;
esac

# What was pushed, reported as buildx reports it; nobody else pushes to this registry meanwhile.
if [ -n "$metadata" ]; then
  pushed=$(registry_digest "$reference") || fail "push of $reference left nothing there"
  if ! jq -n --arg digest "$pushed" --arg name "$reference" \
    '{"containerimage.digest": $digest, "image.name": $name}' >"$metadata.tmp-$$" ||
    ! mv "$metadata.tmp-$$" "$metadata"; then
    fail "cannot write $metadata"
  fi
fi
