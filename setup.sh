#!/usr/bin/env bash
# Sets up a Debian or Ubuntu machine for republish, builds it, and then either runs the tool in
# the current directory or runs every test.
#
#   setup.sh run [ARGUMENT]...
#                   install what is missing, build the tool alone (Release), run it here with the
#                   arguments given (setup.sh run --dry-run); only republish writes to standard
#                   output, so that a dry run's script can be piped or saved
#   setup.sh test   install what is missing, build, run every test suite (Release, with the
#                   end-to-end tests once more under valgrind; then a sanitizer build), make the
#                   Debian package from the Release build and check it (tests/package), run each
#                   fuzz target for a minute, then the registry suite (tests/e2e) against the
#                   Release build
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
mode=${1:-}

build_packages=(g++ cmake ninja-build pkg-config libyaml-dev nlohmann-json3-dev libgtest-dev)
# Benchmarks, the memory checker and the fuzzers' compiler; the manual page's linter and what
# makes and checks the Debian package; the metrics collector's checker (promtool, in prometheus);
# then the registry suite's registry, image tools, HTTP checks and node exporter; Python, whose
# json module reads the reports back.
test_packages=(libbenchmark-dev valgrind clang mandoc dpkg-dev lintian file prometheus
  docker-registry skopeo buildah curl jq prometheus-node-exporter python3)
# The update bot recipe's tests run the Renovate release below under Node; npm builds the RE2
# binding from source (with make and python3), since no prebuilt binary can be downloaded.
node_packages=(nodejs make python3)
# Release 39 is the newest that runs on Node 20; re2 is the binding it compiles match strings
# with. Both go to build/node, never globally, and stay there while these versions hold.
node_tools=(renovate@39.264.1 re2@1.21.4)

# Installs the named Debian packages that are not installed yet, as root or through sudo.
install_missing() {
  local missing=() package
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
      missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local as_root=()
  [ "$(id -u)" -eq 0 ] || as_root=(sudo)
  echo "setup: installing ${missing[*]}" >&2
  # The registry and the metrics packages come with services that would start on installation;
  # the tests start their own on loopback. A policy-rc.d that refuses tells the packages' scripts
  # not to start them, only for this installation and only where the machine has none of its own.
  local policy=/usr/sbin/policy-rc.d added_policy='' status=0
  if [ ! -e "$policy" ] && printf '#!/bin/sh\nexit 101\n' | "${as_root[@]}" tee "$policy" >/dev/null &&
    "${as_root[@]}" chmod 755 "$policy"; then
    added_policy=1
  fi
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q || status=$?
  [ "$status" -ne 0 ] || "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
    apt-get install -y -q --no-install-recommends "${missing[@]}" || status=$?
  [ -z "$added_policy" ] || "${as_root[@]}" rm -f "$policy"
  return "$status"
}

# libFuzzer's runtime comes with clang on some releases and in a package of its own, named after
# clang's major version, on others (Debian 12: libclang-rt-14-dev). Installed when a fuzz target
# cannot be linked without it.
install_fuzzer_runtime() {
  local probe
  probe=$(mktemp -d)
  printf 'extern "C" int LLVMFuzzerTestOneInput(const char*, unsigned long) { return 0; }\n' \
    >"$probe/probe.cpp"
  if ! clang++ -fsanitize=fuzzer "$probe/probe.cpp" -o "$probe/probe" 2>/dev/null; then
    install_missing "libclang-rt-$(clang++ -dumpversion | cut -d. -f1)-dev"
  fi
  rm -rf "$probe"
}

# Installs node_tools into build/node, where the recipe's tests look for them. Renovate's other
# optional dependencies are left out: each would be compiled from source too, for nothing the
# tests use. npm comes from its Debian package only where Node.js came without it: a Node.js
# package that carries npm conflicts with Debian's.
install_node_tools() {
  local dir=$repo/build/node
  [ "$(cat "$dir/installed" 2>/dev/null)" = "${node_tools[*]}" ] && return 0
  command -v npm >/dev/null || install_missing npm
  rm -rf "$dir"
  mkdir -p "$dir"
  echo "setup: installing ${node_tools[*]} into $dir" >&2
  npm install --prefix "$dir" --save-exact --omit=optional --no-audit --no-fund "${node_tools[@]}"
  echo "${node_tools[*]}" >"$dir/installed"
}

# configure_and_build <build dir> <cmake options...>: configures and builds every target.
configure_and_build() {
  local dir=$1
  shift
  cmake -S "$repo" -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir"
}

case "$mode" in
  run)
    install_missing "${build_packages[@]}" >&2
    # Warnings stay warnings here: a newer compiler's new warning must not stop a user's build.
    # The tests' build directory, and only the tool is built in it: the test suite would triple
    # the wait, and a run needs none of it. setup.sh test configures it again for itself and
    # builds everything.
    cmake -S "$repo" -B "$repo/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DREPUBLISH_WERROR=OFF >/dev/null
    cmake --build "$repo/build/release" --target republish >&2
    exec "$repo/build/release/src/cli/republish" "${@:2}"
    ;;
  test)
    install_missing "${build_packages[@]}" "${test_packages[@]}" "${node_packages[@]}"
    install_node_tools
    # With the benchmarks, so that they keep compiling; bench/run_benchmarks.sh runs them.
    # Every test build treats warnings as errors, so that none slips in unseen.
    configure_and_build "$repo/build/release" -DCMAKE_BUILD_TYPE=Release \
      -DREPUBLISH_BENCHMARKS=ON -DREPUBLISH_WERROR=ON
    ctest --test-dir "$repo/build/release" --output-on-failure -j "$(nproc)"
    "$repo/tests/package/run.sh" "$repo/build/release"
    configure_and_build "$repo/build/sanitize" -DCMAKE_BUILD_TYPE=Debug -DREPUBLISH_SANITIZE=ON \
      -DREPUBLISH_WERROR=ON
    ctest --test-dir "$repo/build/sanitize" --output-on-failure -j "$(nproc)"
    install_fuzzer_runtime
    configure_and_build "$repo/build/fuzz" -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DREPUBLISH_FUZZERS=ON \
      -DREPUBLISH_TESTS=OFF -DREPUBLISH_WERROR=ON
    "$repo/fuzz/run_fuzzers.sh" "$repo/build/fuzz" 60
    "$repo/tests/e2e/run.sh" "$repo/build/release/src/cli/republish"
    ;;
  *)
    echo "usage: $0 run [ARGUMENT]... | $0 test" >&2
    exit 2
    ;;
esac
