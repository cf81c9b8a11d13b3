#!/usr/bin/env bash
# Filling the thumbnail cache for a tree shaped like a full download, side by side with
# vipsthumbnail:
#   cold   quillmere thumbnails into an empty cache
#   warm   quillmere thumbnails again, every thumbnail current (checked: nothing rewritten)
#   vips   vipsthumbnail -s 256 over the same files in two processes (xargs -P2)
# each the median of three runs (--runs), then the ratios cold/vips and warm/cold, and the
# decoders and PNG writers compared on a sample in one thread (thumbnail_decode).
#     bash bench/thumbnails.sh [--heroes N] [--runs N] [--work DIR]
# The tree (default 115 heroes: about 1,300 JPEGs, 480 MB) is made once by thumbnail_tree
# under DIR (default /tmp/quillmere-thumbnail-bench) and kept for later runs. Every run
# starts from a warm page cache.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

heroes=115
runs=3
work=/tmp/quillmere-thumbnail-bench
while (($#)); do
    case $1 in
        --heroes) heroes=$2; shift 2 ;;
        --work) work=$2; shift 2 ;;
        --runs) runs=$2; shift 2 ;;
        *) echo "usage: bash bench/thumbnails.sh [--heroes N] [--runs N] [--work DIR]" >&2; exit 2 ;;
    esac
done
command -v vipsthumbnail >/dev/null || { echo "vipsthumbnail missing (package libvips-tools)" >&2; exit 1; }

export CMAKE_CXX_COMPILER_LAUNCHER="${CMAKE_CXX_COMPILER_LAUNCHER-ccache}"
cmake --preset default >/dev/null
cmake --build --preset default -j"$(nproc)" --target quillmere thumbnail_tree thumbnail_decode >/dev/null
build=build/default

tree="$work/tree-$heroes"
if [[ ! -f $tree/.complete ]]; then
    rm -rf "$tree"
    mkdir -p "$tree"
    "$build/bench/thumbnail_tree" "$tree" "$heroes"
    touch "$tree/.complete"
fi
# vipsthumbnail writes beside each picture; a run cut short may have left some.
find "$tree" -name 'tn_*' -delete

pictures=$(find "$tree/王者荣耀" -name '*.jpg' | wc -l)
megabytes=$(du -sm "$tree/王者荣耀" | cut -f1)
warm_page_cache() { find "$tree/王者荣耀" -type f -print0 | xargs -0 cat >/dev/null; }
now() { date +%s.%N; }
calc() { awk "BEGIN { print $1 }"; }

export XDG_CACHE_HOME="$work/cache"
# Median of the runs; the three sides take turns, so a busy moment of the machine falls
# on each of them alike.
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
colds=() warms=() vipses=() rewritten="nothing rewritten"
for ((run = 1; run <= runs; run++)); do
    rm -rf "$XDG_CACHE_HOME"
    warm_page_cache
    start=$(now)
    "$build/app/quillmere" thumbnails --dir "$tree" >/dev/null
    colds+=("$(calc "$(now) - $start")")
    made=$(find "$XDG_CACHE_HOME/thumbnails/large" -name '*.png' | wc -l)

    find "$XDG_CACHE_HOME/thumbnails" -type f -printf '%p %T@ %i\n' | sort >"$work/before"
    warm_page_cache
    start=$(now)
    "$build/app/quillmere" thumbnails --dir "$tree" >/dev/null
    warms+=("$(calc "$(now) - $start")")
    find "$XDG_CACHE_HOME/thumbnails" -type f -printf '%p %T@ %i\n' | sort >"$work/after"
    cmp -s "$work/before" "$work/after" || rewritten="SOME FILES REWRITTEN"

    warm_page_cache
    start=$(now)
    find "$tree/王者荣耀" -name '*.jpg' -print0 | xargs -0 -P2 -n 100 vipsthumbnail -s 256
    vipses+=("$(calc "$(now) - $start")")
    find "$tree" -name 'tn_*' -delete
done
cold=$(median "${colds[@]}") warm=$(median "${warms[@]}") vips=$(median "${vipses[@]}")

printf 'pictures                          %d JPEGs, %d MB, %d thumbnails made\n' "$pictures" "$megabytes" "$made"
printf 'medians of %d runs (each run: %s)\n' "$runs" "cold / warm / vips"
for ((i = 0; i < runs; i++)); do
    printf '  run %d                           %6.2f / %.2f / %.2f s\n' $((i + 1)) "${colds[i]}" "${warms[i]}" "${vipses[i]}"
done
printf 'quillmere thumbnails, cold        %6.2f s\n' "$cold"
printf 'quillmere thumbnails, warm        %6.2f s  (%s)\n' "$warm" "$rewritten"
printf 'vipsthumbnail -s 256, 2 processes %6.2f s\n' "$vips"
printf 'cold / vips                       %6.2f  (target <= 1.0)\n' "$(calc "$cold / $vips")"
printf 'warm / cold                       %6.2f  (target <= 0.10, or warm <= 1 s)\n' "$(calc "$warm / $cold")"
echo
"$build/bench/thumbnail_decode" "$tree/王者荣耀/SkinBig" 256 150
