#!/usr/bin/env bash
# Records the test durations of a build directory's last full test run (CTest's cost data) as the starting
# durations of new build directories, keeping only tests that still exist. Usage:
#   scripts/record-test-durations.sh [build/test]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/test}
data="$build/Testing/Temporary/CTestCostData.txt"
[[ -f $data ]] || { echo "no test durations in $build (run the tests there first)" >&2; exit 1; }
names=$(cd "$build" && ctest -N | sed -n 's/^ *Test *#[0-9]*: //p')
awk 'NR == FNR { known[$1] = 1; next } /^---/ { exit } ($1 in known) { printf "%s 1 %.1f\n", $1, $3 }' \
    <(printf '%s\n' "$names") "$data" | sort -k3,3 -g -r > cmake/test-durations.txt
echo "$(wc -l < cmake/test-durations.txt) durations written to cmake/test-durations.txt"
