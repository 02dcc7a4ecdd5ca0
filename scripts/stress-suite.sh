#!/usr/bin/env bash
# Runs the test suite of a build directory ROUNDS times in a row, each round at three times the cores in
# parallel beside stress-ng keeping every core busy, as a loaded CI machine would. Stops at the first round
# with a failure and names the failed tests. Not for CI: it takes the whole machine.
#
#   scripts/stress-suite.sh [-n ROUNDS] [-b BUILD_DIR] [-c CORES] [-- extra ctest arguments, e.g. -R regex]
#
# Defaults: 5 rounds, build/test (a sanitizer build: make test creates it), every core of the machine.
set -euo pipefail

rounds=5
build_dir=build/test
cores=$(nproc)
while [[ $# -gt 0 ]]; do
  case "$1" in
    -n) rounds="$2"; shift 2 ;;
    -b) build_dir="$2"; shift 2 ;;
    -c) cores="$2"; shift 2 ;;
    --) shift; break ;;
    -h|--help) sed -n '2,8p' "$0"; exit 0 ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
  esac
done
extra=("$@")

if ! command -v stress-ng >/dev/null; then
  echo "stress-ng is missing: run scripts/install-deps.sh" >&2
  exit 2
fi
if [[ ! -f "$build_dir/CTestTestfile.cmake" ]]; then
  echo "$build_dir holds no built tests: run make test (or build the test targets) first" >&2
  exit 2
fi

jobs=$((cores * 3))
log_dir=$(mktemp -d "${TMPDIR:-/tmp}/stress-suite.XXXXXX")
stress_pid=
stop_stress() {
  if [[ -n "$stress_pid" ]] && kill -0 "$stress_pid" 2>/dev/null; then
    kill "$stress_pid" 2>/dev/null || true
    wait "$stress_pid" 2>/dev/null || true
  fi
  stress_pid=
}
trap stop_stress EXIT

echo "$rounds rounds of ctest -j $jobs beside stress-ng --cpu $cores; logs in $log_dir"
for ((round = 1; round <= rounds; ++round)); do
  stress-ng --cpu "$cores" --quiet &
  stress_pid=$!
  log="$log_dir/round-$round.log"
  started=$(date +%s)
  status=0
  (cd "$build_dir" && ctest -j "$jobs" --output-on-failure "${extra[@]}") >"$log" 2>&1 || status=$?
  stop_stress
  echo "round $round: $(( $(date +%s) - started )) s, $(grep -E '^[0-9]+% tests passed' "$log" || echo 'no summary')"
  if [[ $status -ne 0 ]]; then
    echo "round $round failed; the failed tests:"
    sed -n '/The following tests FAILED:/,$p' "$log" | tail -n +2
    echo "full output: $log"
    exit 1
  fi
done
echo "all $rounds rounds passed"
