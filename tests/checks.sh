# shellcheck shell=bash
# What the shell suites share: checks that print a verdict a line and are counted, a fatal stop,
# the tools a suite needs, and the count with the exit status when the suite ends. Sourced after
# the suite sets suite_name; a suite with something to undo defines cleanup(), which runs at the
# end whatever happened.

suite_name=${suite_name:?set suite_name before sourcing checks.sh}
passed=0 failed=0
skipped=()

say() { printf '%s\n' "$*"; }
pass() {
  passed=$((passed + 1))
  say "ok   $1"
}
fail() {
  failed=$((failed + 1))
  say "FAIL $1"
}
# skip <reason>: a part of the suite that cannot run here, named again at the end.
skip() {
  skipped+=("$1")
  say "skip $1"
}

# check <description> <command...>: one assertion; the command's success is the verdict.
check() {
  local what=$1
  shift
  if "$@"; then pass "$what"; else fail "$what"; fi
}

# check_equal <description> <expected> <actual>
check_equal() {
  if [ "$2" = "$3" ]; then
    pass "$1"
  else
    fail "$1"
    diff <(printf '%s\n' "$2") <(printf '%s\n' "$3") | sed 's/^/       /'
  fi
}

# die <reason>: a failure after which nothing else can be checked.
die() {
  say "$suite_name: $*" >&2
  fail "$*"
  exit 1
}

# require_tools <how to install them> <tool...>: dies naming those not on PATH.
require_tools() {
  local hint=$1 tool missing=()
  shift
  for tool in "$@"; do
    command -v "$tool" >/dev/null || missing+=("$tool")
  done
  [ ${#missing[@]} -eq 0 ] || die "missing ${missing[*]} ($hint)"
}

finish_suite() {
  local status=$?
  if declare -F cleanup >/dev/null; then cleanup; fi
  say
  local reason
  for reason in "${skipped[@]}"; do say "$suite_name: skipped $reason"; done
  say "$suite_name: $passed passed, $failed failed, ${#skipped[@]} skipped"
  [ "$failed" -eq 0 ] && [ $status -eq 0 ] && exit 0
  exit 1
}
trap finish_suite EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
