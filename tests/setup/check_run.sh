#!/usr/bin/env bash
# `setup.sh run` builds the tool and nothing else: the test suite takes three times as long to
# build, and a user who only wants to run the tool needs none of it. setup.sh is run from a copy
# of it, with stand-ins for cmake (which records its arguments and "builds" a tool that prints
# its own) and dpkg-query (every package installed), so that nothing is built or installed.
#
#   tests/setup/check_run.sh [source root]
set -uo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=${1:-$(cd "$here/../.." && pwd)}
suite_name=setup
# shellcheck source-path=SCRIPTDIR
source "$here/../checks.sh"

cleanup() { [ -z "${work:-}" ] || rm -rf "$work"; }
work=$(mktemp -d "${TMPDIR:-/tmp}/republish-setup.XXXXXX")
mkdir -p "$work/checkout" "$work/bin"
cp "$repo/setup.sh" "$work/checkout/"

cat >"$work/bin/cmake" <<'STUB'
#!/bin/sh
printf '%s\n' "$*" >>"$STUB_LOG"
if [ "$1" = --build ]; then
  mkdir -p "$2/src/cli"
  printf '#!/bin/sh\necho "republish $*"\n' >"$2/src/cli/republish"
  chmod +x "$2/src/cli/republish"
fi
STUB
printf '#!/bin/sh\necho "install ok installed"\n' >"$work/bin/dpkg-query"
chmod +x "$work/bin/cmake" "$work/bin/dpkg-query"

out=$(cd "$work" && STUB_LOG=$work/cmake.log PATH=$work/bin:$PATH \
  "$work/checkout/setup.sh" run --dry-run nginx 2>"$work/err")
check_equal "setup.sh run runs the tool with its arguments, and nothing else writes to standard output" \
  "republish --dry-run nginx" "$out"
check_equal "setup.sh run configures a Release build in build/release and builds only the tool" \
  "$(printf '%s\n' \
    "-S $work/checkout -B $work/checkout/build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DREPUBLISH_WERROR=OFF" \
    "--build $work/checkout/build/release --target republish")" \
  "$(cat "$work/cmake.log")"
