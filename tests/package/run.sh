#!/usr/bin/env bash
# The Debian package, checked the way a user meets it: CPack makes it from a Release build, lintian
# judges it, and it is unpacked with dpkg-deb so that the binary inside runs from there: its
# version, a dry run of a list whose script is then run, and a real run against a stand-in docker.
#
#   tests/package/run.sh [build dir]
#
# The build directory (default: build/release in this checkout) must be configured; the targets the
# package takes are built here if they are not. cmake --install is tried too, into a temporary
# DESTDIR. The package is left in <build dir>/package.
# Needs cmake and cpack, dpkg-deb, dpkg-shlibdeps and dpkg-parsechangelog (dpkg-dev), lintian and
# file.
set -uo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/../.." && pwd)
suite_name=package
# shellcheck source-path=SCRIPTDIR
source "$here/../checks.sh"
build=${1:-$repo/build/release}
case "$build" in /*) ;; *) build=$PWD/$build ;; esac
export TZ=UTC LC_ALL=C

cleanup() { [ -z "${work:-}" ] || rm -rf "$work"; }

require_tools "Debian: apt-get install cmake dpkg-dev lintian file" \
  cmake cpack dpkg-deb dpkg-shlibdeps dpkg-parsechangelog lintian file
[ -f "$build/CPackConfig.cmake" ] || die "no configured build at $build"

work=$(mktemp -d "${TMPDIR:-/tmp}/republish-package.XXXXXX")

cmake --build "$build" --target republish man_page debian_changelog >"$work/build.log" 2>&1 ||
  { cat "$work/build.log"; die "cannot build what the package takes"; }
# The plain install, for those who build where they run: only the binary and its manual page,
# under the prefix given and below DESTDIR; the package's own files stay out.
DESTDIR=$work/destdir cmake --install "$build" --prefix /opt/republish >/dev/null
check_equal "cmake --install puts the binary and the manual page under DESTDIR and the prefix" \
  "$(printf '%s\n' ./opt/republish/bin/republish ./opt/republish/share/man/man1/republish.1.gz)" \
  "$(cd "$work/destdir" && find . -type f | sort)"

rm -rf "$build/package"
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$build/package" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; die "cpack cannot make the package"; }

version=$(dpkg-parsechangelog -l "$repo/cmake/debian/changelog" -S Version)
deb=$build/package/republish_${version}_$(dpkg --print-architecture).deb
# The changelog names the version it describes; a package of another version has no entry there.
[ -f "$deb" ] ||
  die "no $(basename "$deb") in $build/package: is the project's version the changelog's?"
say "package: $deb"

# lintian's own verdict: any error or warning fails. Warnings that do not apply are overridden in
# the package itself, each with its reason.
check "lintian finds no error and no warning" lintian --fail-on error,warning "$deb"

field() { dpkg-deb -f "$deb" "$1"; }
check_equal "the package is republish" republish "$(field Package)"
check_equal "its version is the changelog's" "$version" "$(field Version)"
check_equal "it is filed under admin" admin "$(field Section)"
check_equal "its priority is optional" optional "$(field Priority)"
check_equal "it recommends the Docker client and its buildx plugin" \
  "docker.io | docker-ce-cli, docker-buildx | docker-buildx-plugin" "$(field Recommends)"
# Computed by dpkg-shlibdeps from the binary: without it Depends would be missing or guessed.
check "its dependencies come from the binary: $(field Depends)" \
  grep -Eq '(^|, )libc6 \(>= [0-9.]+\).*(^|, )libyaml-0-2' <<<"$(field Depends)"
check "it names a maintainer" grep -q '<.*@.*>' <<<"$(field Maintainer)"

check_equal "it holds the binary, the manual page, the copyright and the changelog" \
  "$(printf '%s\n' ./usr/bin/republish ./usr/share/doc/republish/changelog.gz \
    ./usr/share/doc/republish/copyright ./usr/share/man/man1/republish.1.gz)" \
  "$(dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sort)"

unpacked=$work/unpacked
dpkg-deb -x "$deb" "$unpacked" || die "dpkg-deb cannot unpack the package"
binary=$unpacked/usr/bin/republish
check "the binary is stripped" grep -q ', stripped' <<<"$(file -b "$binary")"
check "the manual page is the one in doc/" cmp -s "$repo/doc/republish.1" \
  <(gzip -dc "$unpacked/usr/share/man/man1/republish.1.gz")

check_equal "the unpacked republish --version prints its version" "republish $version" \
  "$(cd "$work" && "$binary" --version 2>&1)"

# A list with one plain and one `from` image, and a stand-in docker that records its arguments one
# to a line and the Dockerfile it was given, then succeeds.
list=$work/list
mkdir -p "$list" "$work/bin"
cat >"$list/images.yaml" <<'YAML'
target: registry.example.com/mirror
images:
  - name: nginx
    tags:
      - tag: "1.27"
        platforms: [linux/amd64, linux/arm64]
  - name: tools
    from: docker.io/library/alpine
    tags:
      - tag: "3.20"
        platforms: [linux/amd64]
YAML
cat >"$work/bin/docker" <<'SH'
#!/bin/sh
{ printf '%s\n' "$@"; cat "$9"; echo; } >>"$DOCKER_CALLS"
SH
chmod +x "$work/bin/docker"
expected_calls=$(
  printf '%s\n' buildx build --push --platform linux/amd64,linux/arm64 \
    -t registry.example.com/mirror/nginx:1.27 -f Dockerfile.nginx:1.27 . 'FROM nginx:1.27' ''
  printf '%s\n' buildx build --push --platform linux/amd64 \
    -t registry.example.com/mirror/tools:3.20 -f Dockerfile.tools:3.20 . \
    'FROM docker.io/library/alpine:3.20' ''
)

(cd "$list" && DOCKER_CALLS=$work/during-dry-run.calls PATH=$work/bin:$PATH \
  "$binary" --dry-run >"$work/plan.sh" 2>"$work/plan.err")
check_equal "the dry run exits 0" 0 $?
check "the dry run says nothing on standard error" test ! -s "$work/plan.err"
check_equal "the dry run writes nothing beside the list" images.yaml "$(ls "$list")"
check "the dry run starts no docker" test ! -e "$work/during-dry-run.calls"
(cd "$list" && DOCKER_CALLS=$work/dry.calls PATH=$work/bin:$PATH sh "$work/plan.sh" >/dev/null)
check_equal "its script, run by sh, builds and pushes both tags" "$expected_calls" \
  "$(cat "$work/dry.calls" 2>/dev/null)"
check_equal "its script removes the Dockerfiles of the builds" images.yaml "$(ls "$list")"

(cd "$list" && DOCKER_CALLS=$work/run.calls PATH=$work/bin:$PATH "$binary" >/dev/null)
check_equal "a run of the unpacked binary exits 0" 0 $?
check_equal "the run makes the same calls" "$expected_calls" "$(cat "$work/run.calls" 2>/dev/null)"
check "the run's log counts both tags" grep -qx 'Total tags processed: 2' "$list"/build_*.log
