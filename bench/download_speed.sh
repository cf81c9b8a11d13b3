#!/usr/bin/env bash
# A full bulk download (all nine hero kinds, item and inscription icons) four ways, side by
# side behind a real round-trip time, against the synthetic site served by nginx:
#   a  original  quillmere-run-original: one request at a time, a new connection and TLS
#                handshake for each, every picture probed and then downloaded
#   b  engine    quillmere-run: the transfer engine, into an empty folder
#   c  aria2c    aria2c -j16 over the list of files the engine's run wrote
#   d  re-run    quillmere-run again over the engine's finished tree, the site unchanged
#     bash bench/download_speed.sh [--heroes N] [--runs N] [--original-runs N] [--rate MBIT]
#                                  [--modes "a b c d"] [RTT_MS...]
# (as root; default 150 heroes, 3 runs, RTT 0 and 20 ms, no rate cap). Per round-trip
# time it prints medians of wall time, requests the server answered, body bytes it sent,
# 304 answers and peak memory of the client, then the ratios a/b, b/c and b/d.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
netdelay="$(cd "$root/../shared/netdelay" && pwd)"
cd "$root"

heroes=150
runs=3
original_runs=""
rate_mbit=""
modes="a b c d"
rtts=()
while [[ $# -gt 0 ]]; do
    case "$1" in
        --heroes) heroes="$2"; shift 2 ;;
        --runs) runs="$2"; shift 2 ;;
        --original-runs) original_runs="$2"; shift 2 ;;
        --rate) rate_mbit="$2"; shift 2 ;;
        --modes) modes="$2"; shift 2 ;;
        [0-9]*) rtts+=("$1"); shift ;;
        *) echo "usage: download_speed.sh [--heroes N] [--runs N] [--original-runs N] [--rate MBIT] [RTT_MS...]" >&2
           exit 2 ;;
    esac
done
[[ ${#rtts[@]} -gt 0 ]] || rtts=(0 20)
original_runs="${original_runs:-$runs}"

# QUILLMERE_BUILD names a build folder already made; otherwise the default preset builds.
build="${QUILLMERE_BUILD:-}"
if [[ -z "$build" ]]; then
    cmake --preset default >/dev/null
    cmake --build --preset default -j 2 --target quillmere-run quillmere-run-original >/dev/null
    build="$root/build/default"
fi
engine_tool="$build/tests/tools/quillmere-run"
original_tool="$build/bench/quillmere-run-original"

work="$(mktemp -d /tmp/quillmere-speed.XXXXXX)"
site="$work/site"
source bench/site/netsite.sh
hosts_file=/etc/netns/qm_cli/hosts
made_hosts=0
cleanup() {
    stop_site
    [[ $made_hosts == 1 ]] && rm -f "$hosts_file"
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

python3 bench/site/make_site.py "$site" --heroes "$heroes"
kinds=(HeroHead HeroSkill HeroAudio SkinBig SkinHead SkinMobile HeroHistory HeroStory HeroCard ItemHead MingHead)

# aria2c cannot be told where to connect: the namespace's hosts file names the server.
if [[ ! -e "$hosts_file" ]]; then
    mkdir -p "$(dirname "$hosts_file")"
    printf '127.0.0.1 localhost\n10.99.1.2 pvp.qq.com game.gtimg.cn\n' >"$hosts_file"
    made_hosts=1
fi

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# One measured run: "wall requests served not_modified rss" on stdout. $1 names the run,
# $2 is "fresh" (an empty output folder) or "again" (the folder as the last run left it);
# the rest is the command.
measure() {
    local name="$1" start="$2"
    shift 2
    local before
    before=$(wc -l <"$log")
    if [[ $start == fresh ]]; then
        rm -rf "$work/out"
        mkdir -p "$work/out"
    fi
    ip netns exec qm_cli env QUILLMERE_TEST_ROUTES="$routes" QUILLMERE_TEST_CA="$site/.tls/ca.pem" \
        taskset -c 0 /usr/bin/time -v -o "$work/time.txt" "$@" >"$work/$name.out" 2>"$work/$name.err"
    tail -n +"$((before + 1))" "$log" >"$work/$name.log"
    local requests served not_modified wall rss
    requests=$(wc -l <"$work/$name.log")
    served=$(awk '{ s += $10 } END { printf "%.0f", s }' "$work/$name.log")
    not_modified=$(awk '$9 == 304' "$work/$name.log" | wc -l)
    wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {
        n = split($2, t, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + t[i]; printf "%.2f", s }' "$work/time.txt")
    rss=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$work/time.txt")
    echo "$wall $requests $served $not_modified $rss"
}

# Files and bytes under the output folder.
tree_size() { find "$work/out" -type f -printf '%s\n' | awk '{ n++; s += $1 } END { printf "%d files, %.0f bytes", n, s }'; }

# The files the engine fetched with a good status, as aria2c input: a URL, then its name.
aria2_list() {
    awk '$9 == 200 { print $7 }' "$work/engine.log" | sort -u | while read -r path; do
        if [[ -e "$site/pvp.qq.com$path" ]]; then host=pvp.qq.com; else host=game.gtimg.cn; fi
        printf 'https://%s%s\n  out=%s\n' "$host" "$path" "$(printf '%s%s' "$host" "$path" | tr '/' '_')"
    done >"$work/aria2.txt"
}

# Medians of each column over the runs given as lines.
medians() {
    local lines="$1" out="" column
    for column in 1 2 3 4 5; do
        out+="$(awk -v c=$column '{ print $c }' <<<"$lines" | median) "
    done
    echo "${out% }"
}

declare -A result
for rtt in "${rtts[@]}"; do
    start_site "$rtt" "$rate_mbit"
    echo "-- ${rtt} ms" >&2

    for mode in a b c d; do result[$rtt,$mode]="- - - - -"; done

    if [[ " $modes " == *" a "* ]]; then
        lines=""
        for _ in $(seq "$original_runs"); do
            lines+="$(measure original fresh "$original_tool" --dir "$work/out" "${kinds[@]}")"$'\n'
        done
        result[$rtt,a]=$(medians "${lines%$'\n'}")
        echo "   original wrote $(tree_size)" >&2
    fi

    if [[ " $modes " == *" b "* ]]; then
        engine_lines=""
        rerun_lines=""
        for _ in $(seq "$runs"); do
            engine_lines+="$(measure engine fresh "$engine_tool" --dir "$work/out" "${kinds[@]}")"$'\n'
            rerun_lines+="$(measure rerun again "$engine_tool" --dir "$work/out" "${kinds[@]}")"$'\n'
        done
        result[$rtt,b]=$(medians "${engine_lines%$'\n'}")
        result[$rtt,d]=$(medians "${rerun_lines%$'\n'}")
        echo "   engine wrote $(tree_size)" >&2
        grep -h "^requests:" "$work/engine.err" "$work/rerun.err" | sed 's/^/   engine counts: /' >&2

        if [[ " $modes " == *" c "* ]]; then
            aria2_list
            lines=""
            for _ in $(seq "$runs"); do
                lines+="$(measure aria2 fresh aria2c -q -j16 --ca-certificate="$site/.tls/ca.pem" -d "$work/out" \
                    -i "$work/aria2.txt")"$'\n'
            done
            result[$rtt,c]=$(medians "${lines%$'\n'}")
            echo "   aria2c wrote $(tree_size)" >&2
        fi
    fi
    stop_site
done

printf '\n%-6s %-10s %9s %9s %14s %7s %12s\n' "RTT" "mode" "wall s" "requests" "served bytes" "304s" "peak RSS KB"
for rtt in "${rtts[@]}"; do
    for mode in a b c d; do
        case $mode in a) label="a original" ;; b) label="b engine" ;; c) label="c aria2c" ;; d) label="d re-run" ;; esac
        read -r wall requests served not_modified rss <<<"${result[$rtt,$mode]}"
        printf '%-6s %-10s %9s %9s %14s %7s %12s\n' "${rtt}ms" "$label" "$wall" "$requests" "$served" "$not_modified" "$rss"
    done
    awk -v r="$rtt" -v a="${result[$rtt,a]%% *}" -v b="${result[$rtt,b]%% *}" -v c="${result[$rtt,c]%% *}" \
        -v d="${result[$rtt,d]%% *}" '
        function ratio(x, y, f) { return (x == "-" || y == "-") ? "-" : sprintf(f, x / y) }
        BEGIN { printf "%-6s a/b %s   b/c %s   b/d %s\n", r "ms", ratio(a, b, "%.1f"), ratio(b, c, "%.2f"), ratio(b, d, "%.1f") }'
done
echo "($heroes heroes; modes $modes; relay rate cap: ${rate_mbit:-none}${rate_mbit:+ Mbit/s}; medians of $runs runs, original: $original_runs)"
