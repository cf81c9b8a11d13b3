#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each one over its corpus, then for
# the given number of seconds (default 60).
#     scripts/fuzz.sh [SECONDS] [--keep] [TARGET...]
# New inputs stay in a scratch folder; with --keep, those that add coverage are merged
# into tests/fuzz/corpus/<target>/ so that later runs (and CI) replay them.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
seconds=60
keep=0
only=()
for arg in "$@"; do
    case "$arg" in
        --keep) keep=1 ;;
        [0-9]*) seconds="$arg" ;;
        *) only+=("$arg") ;;
    esac
done
cmake --preset fuzz
cmake --build --preset fuzz -j "$(nproc)"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
status=0
for target in build/fuzz/tests/fuzz/fuzz_*; do
    [[ -x "$target" ]] || continue
    name="$(basename "$target")"
    if [[ ${#only[@]} -gt 0 && ! " ${only[*]} " =~ " $name " ]]; then
        continue
    fi
    corpus="tests/fuzz/corpus/$name"
    mkdir -p "$scratch/$name" "$corpus"
    echo "-- $name: ${seconds}s"
    if ! "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$scratch/$name-" "$scratch/$name" "$corpus" 2>"$scratch/$name.log"; then
        tail -50 "$scratch/$name.log"
        status=1
    else
        grep -E "stat::number_of_executed_units|Done" "$scratch/$name.log" | tail -2 || true
    fi
    if [[ $keep == 1 ]]; then
        "$target" -merge=1 -rss_limit_mb=2048 "$corpus" "$scratch/$name" 2>/dev/null || true
    fi
done
exit $status
