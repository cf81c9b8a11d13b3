#!/usr/bin/env bash
# The 已保存 tab in the window over a saved tree of about 3,000 pictures whose thumbnails
# are all current:
#   first screen   switching to the tab until every picture on screen is drawn from its
#                  thumbnail                                          (target <= 200 ms)
#   scroll         top to bottom a wheel notch a frame: the longest GUI-thread stall and
#                  the stalls over 50 ms                              (target: none > 50 ms)
#   peak memory    the window's peak resident set after the scroll    (target <= 300 MB)
# each the median of three runs (--runs), each run a fresh window process on the offscreen
# platform (QT_QPA_PLATFORM=offscreen: no display needed) over the cache as `quillmere
# thumbnails` leaves it (large thumbnails only); then one run more over the normal
# thumbnails the window made, as when it is opened again. A stall is a gap between the
# ticks of a 1 ms timer, on the wall clock; the GUI thread's own CPU time in the gaps is
# printed beside it, since on a shared machine a gap may be time spent waiting for a core. Every run prints its own line
# (steps: wheel notches; whole_steps: those whose paint drew every picture on screen).
#     bash bench/gallery.sh [--heroes N] [--runs N] [--work DIR]
# The tree (default 150 heroes with posters, mobile pictures, skin heads, five skill icons
# and a head each, 300 item and 240 inscription icons: 3,003 JPEGs, about 600 MB) is made
# once by thumbnail_tree under DIR (default /tmp/quillmere-gallery-bench) and kept; the
# thumbnail cache is filled by `quillmere thumbnails --dir` with XDG_CACHE_HOME and
# XDG_CONFIG_HOME in DIR, never the user's own.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

heroes=150
items=300
inscriptions=240
runs=3
work=/tmp/quillmere-gallery-bench
while (($#)); do
    case $1 in
        --heroes) heroes=$2; shift 2 ;;
        --work) work=$2; shift 2 ;;
        --runs) runs=$2; shift 2 ;;
        *) echo "usage: bash bench/gallery.sh [--heroes N] [--runs N] [--work DIR]" >&2; exit 2 ;;
    esac
done

export CMAKE_CXX_COMPILER_LAUNCHER="${CMAKE_CXX_COMPILER_LAUNCHER-ccache}"
cmake --preset default >/dev/null
cmake --build --preset default -j"$(nproc)" --target quillmere thumbnail_tree bench_gallery_window >/dev/null
build=build/default

tree="$work/tree-$heroes"
if [[ ! -f $tree/.complete ]]; then
    rm -rf "$tree"
    mkdir -p "$tree"
    "$build/bench/thumbnail_tree" "$tree" "$heroes" --download-layout "$items" "$inscriptions"
    touch "$tree/.complete"
fi
pictures=$(find "$tree/王者荣耀" -name '*.jpg' | wc -l)
megabytes=$(du -sm "$tree/王者荣耀" | cut -f1)

export XDG_CACHE_HOME="$work/cache" XDG_CONFIG_HOME="$work/config"
rm -rf "$XDG_CONFIG_HOME"
mkdir -p "$XDG_CONFIG_HOME"
# Current thumbnails for every picture, as the terminal command leaves them.
"$build/app/quillmere" thumbnails --dir "$tree" >/dev/null
thumbnails=$(find "$XDG_CACHE_HOME/thumbnails" -name '*.png' -path '*/large/*' | wc -l)
# The pictures and the thumbnails are read warm, as on a desktop that has shown them before.
find "$tree/王者荣耀" "$XDG_CACHE_HOME" -type f -print0 | xargs -0 cat >/dev/null

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
field() { sed -n "s/.*\\b$1=\\([^ ]*\\).*/\\1/p" <<<"$2"; }
firsts=() longests=() stallses=() busies=() busystalls=() peaks=() lines=()
load=$(cut -d' ' -f1-3 /proc/loadavg)
for ((run = 1; run <= runs; run++)); do
    # Each run opens the cache as the terminal command leaves it: large thumbnails only;
    # the window makes the normal ones it draws (from the large ones) as it goes.
    rm -rf "$XDG_CACHE_HOME/thumbnails/normal"
    line=$(QT_QPA_PLATFORM=offscreen "$build/bench/bench_gallery_window" "$tree" "$heroes" "$items" "$inscriptions")
    lines+=("$line")
    firsts+=("$(field first_screen_ms "$line")")
    longests+=("$(field longest_stall_ms "$line")")
    stallses+=("$(field stalls_over_50 "$line")")
    busies+=("$(field longest_busy_ms "$line")")
    busystalls+=("$(field busy_over_50 "$line")")
    peaks+=("$(field peak_mb "$line")")
done
# And once more with the normal thumbnails the last run made: a window opened again.
again=$(QT_QPA_PLATFORM=offscreen "$build/bench/bench_gallery_window" "$tree" "$heroes" "$items" "$inscriptions")
first=$(median "${firsts[@]}") longest=$(median "${longests[@]}") stalls=$(median "${stallses[@]}")
peak=$(median "${peaks[@]}") busy=$(median "${busies[@]}") busystall=$(median "${busystalls[@]}")
verdict() { awk "BEGIN { print ($1) ? \"pass\" : \"FAIL\" }"; }

printf 'pictures                     %d JPEGs, %d MB, %d current thumbnails (large/)\n' \
    "$pictures" "$megabytes" "$thumbnails"
printf 'window                       offscreen platform, %d runs, each a fresh process; load average %s\n' \
    "$runs" "$load"
for ((i = 0; i < runs; i++)); do
    printf '  run %d   %s\n' $((i + 1)) "${lines[i]}"
done
printf '  again   %s\n' "$again"
printf 'first screen of the tab      %7.1f ms   (target <= 200 ms)  %s\n' "$first" "$(verdict "$first <= 200")"
printf 'longest GUI-thread stall     %7.1f ms   (target <= 50 ms)   %s\n' "$longest" "$(verdict "$longest <= 50")"
printf 'stalls over 50 ms            %7d      (target 0)          %s\n' "$stalls" "$(verdict "$stalls == 0")"
printf '  of which the GUI thread busy: longest %.1f ms, over 50 ms %d (the rest is waiting for a core)\n' \
    "$busy" "$busystall"
printf 'peak memory of the window    %7.1f MB   (target <= 300 MB)  %s\n' "$peak" "$(verdict "$peak <= 300")"
