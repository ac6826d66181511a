# shellcheck shell=bash
# Helpers of the registry suite: a throw-away registry on the loopback interface, base images made
# from nothing, reads through the registry's HTTP API, and a node exporter serving text files. Sourced by run.sh; needs bash, curl, jq,
# skopeo, docker-registry, tar, gzip and sha256sum.

# Media types a registry may answer with for a tag; we ask for all of them at once.
readonly kManifestAccept='application/vnd.oci.image.index.v1+json, application/vnd.docker.distribution.manifest.list.v2+json, application/vnd.oci.image.manifest.v1+json, application/vnd.docker.distribution.manifest.v2+json'

# The platforms every seeded base image carries.
readonly kBasePlatforms=(linux/amd64 linux/arm64 linux/arm/v7)

registry_pid=
registry_address=

# start_registry <dir>: runs docker-registry on 127.0.0.1 at a free port with its configuration and
# storage under <dir>, and sets registry_pid and registry_address. A port taken between our look
# and the registry's bind makes the registry exit at once; we then try another.
start_registry() {
  local dir=$1 port
  mkdir -p "$dir/storage"
  for _ in 1 2 3 4 5 6 7 8; do
    port=$((20000 + RANDOM % 40000))
    # Something already answers there: not ours to use.
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && continue
    cat >"$dir/config.yml" <<EOF
version: 0.1
log:
  level: warn
  accesslog:
    disabled: true
storage:
  filesystem:
    rootdirectory: $dir/storage
  delete:
    enabled: true
http:
  addr: 127.0.0.1:$port
  secret: republish-e2e-only
EOF
    docker-registry serve "$dir/config.yml" >"$dir/registry.log" 2>&1 &
    registry_pid=$!
    registry_address=127.0.0.1:$port
    answers_soon "$registry_pid" "http://$registry_address/v2/" && return 0
    stop_registry
  done
  echo "e2e: the registry did not start; its last log lines:" >&2
  tail -n 5 "$dir/registry.log" >&2
  return 1
}

# answers_soon <pid> <url>: waits ten seconds at most for the server just started as <pid> to
# answer <url>; false when it ends first or never answers.
answers_soon() {
  local pid=$1 url=$2
  for _ in $(seq 1 100); do
    kill -0 "$pid" 2>/dev/null || return 1
    curl -fsS --noproxy '*' --max-time 1 -o /dev/null "$url" 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}

# stop_registry: ends the registry started above, by its process id, and waits for it.
stop_registry() {
  [ -n "$registry_pid" ] || return 0
  kill "$registry_pid" 2>/dev/null
  wait "$registry_pid" 2>/dev/null
  registry_pid=
}

exporter_pid=
exporter_address=

# start_node_exporter <textfile directory> <log file>: runs the node exporter on 127.0.0.1 at a
# free port with its text-file collector alone (every default collector off), reading the
# directory, and sets exporter_pid and exporter_address; tries another port as start_registry does.
start_node_exporter() {
  local directory=$1 log=$2 port
  for _ in 1 2 3 4 5 6 7 8; do
    port=$((20000 + RANDOM % 40000))
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && continue
    prometheus-node-exporter --web.listen-address="127.0.0.1:$port" --collector.disable-defaults \
      --collector.textfile --collector.textfile.directory="$directory" >"$log" 2>&1 &
    exporter_pid=$!
    exporter_address=127.0.0.1:$port
    answers_soon "$exporter_pid" "http://$exporter_address/metrics" && return 0
    stop_node_exporter
  done
  echo "e2e: the node exporter did not start; its last log lines:" >&2
  tail -n 5 "$log" >&2
  return 1
}

# stop_node_exporter: ends the node exporter started above, by its process id, and waits for it.
stop_node_exporter() {
  [ -n "$exporter_pid" ] || return 0
  kill "$exporter_pid" 2>/dev/null
  wait "$exporter_pid" 2>/dev/null
  exporter_pid=
}

# add_blob <layout>: stores standard input as a blob of the OCI layout and prints its digest.
add_blob() {
  local layout=$1 tmp digest
  tmp=$(mktemp "$layout/blobs/incoming.XXXXXX")
  cat >"$tmp"
  digest=sha256:$(sha256sum "$tmp" | cut -d' ' -f1)
  mv "$tmp" "$layout/blobs/sha256/${digest#sha256:}"
  echo "$digest"
}

blob_size() {
  stat -c %s "$1/blobs/sha256/${2#sha256:}"
}

# platform_json <os/arch[/variant]>: the platform object of an index entry or an image config.
platform_json() {
  local os arch variant
  IFS=/ read -r os arch variant <<<"$1"
  jq -cn --arg os "$os" --arg arch "$arch" --arg variant "$variant" \
    '{architecture: $arch, os: $os} + (if $variant == "" then {} else {variant: $variant} end)'
}

# seed_base <workdir> <repository> <tag>: makes a multi-platform base image in an OCI layout and
# copies it into the registry. Per platform it has one layer holding /etc/base-release with the
# repository, tag and platform in it, so every published layer can be traced to its one source.
seed_base() {
  local work=$1 repository=$2 tag=$3 layout platform
  layout=$(mktemp -d "$work/layout.XXXXXX")
  mkdir -p "$layout/blobs/sha256"
  echo '{"imageLayoutVersion":"1.0.0"}' >"$layout/oci-layout"
  local entries=() root diff layer config manifest platformObject
  for platform in "${kBasePlatforms[@]}"; do
    root=$(mktemp -d "$work/rootfs.XXXXXX")
    mkdir "$root/etc"
    printf '%s:%s %s\n' "$repository" "$tag" "$platform" >"$root/etc/base-release"
    tar --sort=name --owner=0 --group=0 --numeric-owner --mtime=@0 -C "$root" -cf "$root.tar" etc
    diff=sha256:$(sha256sum "$root.tar" | cut -d' ' -f1)
    layer=$(gzip -n <"$root.tar" | add_blob "$layout")
    rm -rf "$root" "$root.tar"
    platformObject=$(platform_json "$platform")
    config=$(jq -cn --argjson p "$platformObject" --arg diff "$diff" \
      '$p + {rootfs: {type: "layers", diff_ids: [$diff]}, config: {}}' | add_blob "$layout")
    manifest=$(jq -cn --arg config "$config" --argjson configSize "$(blob_size "$layout" "$config")" \
      --arg layer "$layer" --argjson layerSize "$(blob_size "$layout" "$layer")" '{
        schemaVersion: 2, mediaType: "application/vnd.oci.image.manifest.v1+json",
        config: {mediaType: "application/vnd.oci.image.config.v1+json", digest: $config, size: $configSize},
        layers: [{mediaType: "application/vnd.oci.image.layer.v1.tar+gzip", digest: $layer, size: $layerSize}]
      }' | add_blob "$layout")
    entries+=("$(jq -cn --arg digest "$manifest" --argjson size "$(blob_size "$layout" "$manifest")" \
      --argjson p "$platformObject" \
      '{mediaType: "application/vnd.oci.image.manifest.v1+json", digest: $digest, size: $size, platform: $p}')")
  done
  local index
  index=$(printf '%s\n' "${entries[@]}" | jq -cs \
    '{schemaVersion: 2, mediaType: "application/vnd.oci.image.index.v1+json", manifests: .}' |
    add_blob "$layout")
  jq -cn --arg digest "$index" --argjson size "$(blob_size "$layout" "$index")" --arg tag "$tag" \
    '{schemaVersion: 2, manifests: [{mediaType: "application/vnd.oci.image.index.v1+json",
      digest: $digest, size: $size, annotations: {"org.opencontainers.image.ref.name": $tag}}]}' \
    >"$layout/index.json"
  skopeo copy -q --all --dest-tls-verify=false "oci:$layout:$tag" \
    "docker://$registry_address/$repository:$tag" || return 1
  rm -rf "$layout"
}

# registry_get <path> [curl options...]: GET on the registry's API; fails on any HTTP error.
registry_get() {
  local path=$1
  shift
  curl -fsS --noproxy '*' --max-time 10 "$@" "http://$registry_address/v2/$path"
}

# http_status <path>: the HTTP status of a manifest or tag-list request, errors included.
http_status() {
  curl -sS --noproxy '*' --max-time 10 -o /dev/null -w '%{http_code}' -H "Accept: $kManifestAccept" \
    "http://$registry_address/v2/$1"
}

manifest_of() {
  registry_get "$1/manifests/$2" -H "Accept: $kManifestAccept"
}

# tags_of <repository>: the repository's tags, sorted, one a line; nothing when it does not exist.
tags_of() {
  registry_get "$1/tags/list" 2>/dev/null | jq -r '.tags // [] | .[]' | sort
}

# repositories: every repository in the registry, sorted, one a line.
repositories() {
  registry_get "_catalog" | jq -r '.repositories // [] | .[]' | sort
}

# index_platforms <repository> <tag>: the platforms an index lists, as os/arch[/variant], sorted,
# one a line. Fails when the tag is not an index.
index_platforms() {
  manifest_of "$1" "$2" | jq -er '
    select(.mediaType == "application/vnd.oci.image.index.v1+json"
           or .mediaType == "application/vnd.docker.distribution.manifest.list.v2+json")
    | .manifests[].platform | [.os, .architecture, .variant // empty] | join("/")' | sort
}

# platform_manifest <repository> <tag> <platform>: the image manifest an index lists for the
# platform (exactly one entry must match).
platform_manifest() {
  local digest
  digest=$(manifest_of "$1" "$2" | jq -er --argjson p "$(platform_json "$3")" '
    [.manifests[] | select(.platform.os == $p.os and .platform.architecture == $p.architecture
                           and (.platform.variant // "") == ($p.variant // ""))]
    | if length == 1 then .[0].digest else error("\(length) entries for the platform") end') ||
    return 1
  manifest_of "$1" "$digest"
}

# platform_config <repository> <tag> <platform>: that platform's image configuration.
platform_config() {
  local digest
  digest=$(platform_manifest "$@" | jq -er '.config.digest') || return 1
  registry_get "$1/blobs/$digest"
}

# layers_match_config <repository> <tag> <platform>: every layer blob of the platform's image,
# unpacked, hashes to the diff id its configuration names for it, in order. This shows the layers
# really are what the configuration says, whatever compression the pusher chose.
layers_match_config() {
  local manifest config
  manifest=$(platform_manifest "$@") || return 1
  config=$(registry_get "$1/blobs/$(jq -r '.config.digest' <<<"$manifest")") || return 1
  local count
  count=$(jq '.layers | length' <<<"$manifest")
  [ "$count" = "$(jq '.rootfs.diff_ids | length' <<<"$config")" ] || return 1
  local i digest mediaType expected actual
  for ((i = 0; i < count; i++)); do
    digest=$(jq -r ".layers[$i].digest" <<<"$manifest")
    mediaType=$(jq -r ".layers[$i].mediaType" <<<"$manifest")
    expected=$(jq -r ".rootfs.diff_ids[$i]" <<<"$config")
    case "$mediaType" in
      *tar+gzip | *tar.gzip) actual=$(registry_get "$1/blobs/$digest" | gzip -dc | sha256sum) ;;
      *tar) actual=$(registry_get "$1/blobs/$digest" | sha256sum) ;;
      *) return 1 ;;
    esac
    [ "sha256:${actual%% *}" = "$expected" ] || return 1
  done
}
