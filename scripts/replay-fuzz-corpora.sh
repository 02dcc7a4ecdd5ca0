#!/usr/bin/env bash
# Replays every libFuzzer target of a build folder once over its seed corpus (fuzz/corpus/<name>/): each
# input runs once, without mutations, and a crash or sanitizer report fails the run. Lists the targets that
# failed at the end.
#   scripts/replay-fuzz-corpora.sh <folder with the *_fuzz programs> <corpus folder>
set -uo pipefail
bin=${1:?folder of the fuzz programs}
corpus=${2:?corpus folder}
failed=()
count=0
for target in "$bin"/*_fuzz; do
    [ -x "$target" ] || continue
    name=$(basename "$target" _fuzz)
    if [ ! -d "$corpus/$name" ]; then
        echo "replay-fuzz-corpora: no corpus for $name" >&2
        failed+=("$name")
        continue
    fi
    count=$((count + 1))
    if ! "$target" -runs=0 "$corpus/$name" >"$bin/$name.replay.log" 2>&1; then
        echo "replay-fuzz-corpora: $name failed (see $bin/$name.replay.log)" >&2
        tail -n 30 "$bin/$name.replay.log" >&2
        failed+=("$name")
    fi
done
if [ "$count" -eq 0 ]; then
    echo "replay-fuzz-corpora: no fuzz programs in $bin" >&2
    exit 1
fi
echo "replay-fuzz-corpora: $count targets replayed, ${#failed[@]} failed${failed:+: ${failed[*]}}"
[ ${#failed[@]} -eq 0 ]
