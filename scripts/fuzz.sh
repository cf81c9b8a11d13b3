#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each one over its corpus, then for
# the given number of seconds (default 60). New inputs stay in a scratch folder; copy
# the interesting ones into tests/fuzz/corpus/<target>/ by hand.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
seconds="${1:-60}"
cmake --preset fuzz
cmake --build --preset fuzz -j "$(nproc)"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
status=0
for target in build/fuzz/tests/fuzz/fuzz_*; do
    [[ -x "$target" ]] || continue
    name="$(basename "$target")"
    corpus="tests/fuzz/corpus/$name"
    mkdir -p "$scratch/$name"
    echo "-- $name: ${seconds}s"
    if ! "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$scratch/$name-" "$scratch/$name" "$corpus" 2>"$scratch/$name.log"; then
        tail -50 "$scratch/$name.log"
        status=1
    else
        grep -E "stat::number_of_executed_units|Done" "$scratch/$name.log" | tail -2 || true
    fi
done
exit $status
