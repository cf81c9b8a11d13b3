#!/usr/bin/env bash
# A full bulk download (all nine hero kinds, item and inscription icons) three ways, side
# by side behind a real round-trip time, against the synthetic site served by nginx:
#   seq     quillmere-run --sequential: one request at a time, probe and download apart
#   engine  quillmere-run: the transfer engine
#   aria2c  aria2c -j16 over the list of files the engine's run fetched
#     bash bench/download_speed.sh [--heroes N] [--runs N] [RTT_MS...]   (as root; default RTT 0 20)
# Per round-trip time it prints medians of wall time, requests the server answered, body
# bytes it sent and peak memory of the client, then the ratios seq/engine and engine/aria2c.
# The sequential mode costs minutes at 20 ms, so it runs once per round-trip time.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
netdelay="$(cd "$root/../shared/netdelay" && pwd)"
cd "$root"

heroes=150
runs=3
rtts=()
while [[ $# -gt 0 ]]; do
    case "$1" in
        --heroes) heroes="$2"; shift 2 ;;
        --runs) runs="$2"; shift 2 ;;
        [0-9]*) rtts+=("$1"); shift ;;
        *) echo "usage: download_speed.sh [--heroes N] [--runs N] [RTT_MS...]" >&2; exit 2 ;;
    esac
done
[[ ${#rtts[@]} -gt 0 ]] || rtts=(0 20)
rate_mbit=100

# QUILLMERE_RUN names a tool already built; otherwise the default preset builds one.
tool="${QUILLMERE_RUN:-}"
if [[ -z "$tool" ]]; then
    cmake --preset default >/dev/null
    cmake --build --preset default -j 2 --target quillmere-run >/dev/null
    tool="$root/build/default/tests/tools/quillmere-run"
fi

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

# One measured run: "wall requests served rss" on stdout. $1 names the run; the rest is the command.
measure() {
    local name="$1"
    shift
    local before
    before=$(wc -l <"$log")
    rm -rf "$work/out"
    mkdir -p "$work/out"
    ip netns exec qm_cli env QUILLMERE_TEST_ROUTES="$routes" QUILLMERE_TEST_CA="$site/.tls/ca.pem" \
        taskset -c 0 /usr/bin/time -v -o "$work/time.txt" "$@" >"$work/$name.out" 2>"$work/$name.err"
    local requests served wall rss
    requests=$(($(wc -l <"$log") - before))
    served=$(tail -n +"$((before + 1))" "$log" | awk '{ s += $10 } END { printf "%.0f", s }')
    tail -n +"$((before + 1))" "$log" >"$work/$name.log"
    wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {
        n = split($2, t, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + t[i]; printf "%.2f", s }' "$work/time.txt")
    rss=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$work/time.txt")
    echo "$wall $requests $served $rss"
}

# The files the engine fetched with a good status, as aria2c input: a URL, then its name.
aria2_list() {
    awk '$9 == 200 { print $7 }' "$work/engine.log" | sort -u | while read -r path; do
        if [[ -e "$site/pvp.qq.com$path" ]]; then host=pvp.qq.com; else host=game.gtimg.cn; fi
        printf 'https://%s%s\n  out=%s\n' "$host" "$path" "$(printf '%s%s' "$host" "$path" | tr '/' '_')"
    done >"$work/aria2.txt"
}

declare -A result
for rtt in "${rtts[@]}"; do
    start_site "$rtt" "$rate_mbit"

    result[$rtt,seq]=$(measure seq "$tool" --sequential --dir "$work/out" "${kinds[@]}")
    engine_runs=()
    for _ in $(seq "$runs"); do
        engine_runs+=("$(measure engine "$tool" --dir "$work/out" "${kinds[@]}")")
    done
    aria2_list
    aria_runs=()
    for _ in $(seq "$runs"); do
        aria_runs+=("$(measure aria2 aria2c -q -j16 --ca-certificate="$site/.tls/ca.pem" -d "$work/out" \
            -i "$work/aria2.txt")")
    done
    for column in 1 2 3 4; do
        result[$rtt,engine,$column]=$(printf '%s\n' "${engine_runs[@]}" | awk -v c=$column '{ print $c }' | median)
        result[$rtt,aria2,$column]=$(printf '%s\n' "${aria_runs[@]}" | awk -v c=$column '{ print $c }' | median)
    done
    result[$rtt,engine]="${result[$rtt,engine,1]} ${result[$rtt,engine,2]} ${result[$rtt,engine,3]} ${result[$rtt,engine,4]}"
    result[$rtt,aria2]="${result[$rtt,aria2,1]} ${result[$rtt,aria2,2]} ${result[$rtt,aria2,3]} ${result[$rtt,aria2,4]}"
    stop_site
done

printf '\n%-8s %-8s %10s %10s %14s %12s\n' "RTT" "mode" "wall s" "requests" "served bytes" "peak RSS KB"
for rtt in "${rtts[@]}"; do
    for mode in seq engine aria2; do
        read -r wall requests served rss <<<"${result[$rtt,$mode]}"
        printf '%-8s %-8s %10s %10s %14s %12s\n' "${rtt} ms" "$mode" "$wall" "$requests" "$served" "$rss"
    done
    seq_wall=$(awk '{ print $1 }' <<<"${result[$rtt,seq]}")
    engine_wall=$(awk '{ print $1 }' <<<"${result[$rtt,engine]}")
    aria_wall=$(awk '{ print $1 }' <<<"${result[$rtt,aria2]}")
    awk -v r="$rtt" -v s="$seq_wall" -v e="$engine_wall" -v a="$aria_wall" \
        'BEGIN { printf "%-8s seq/engine %.1f   engine/aria2c %.2f\n", r " ms", s / e, e / a }'
done
echo "($heroes heroes; relay capped at $rate_mbit Mbit/s; engine and aria2c: medians of $runs runs; seq: one run)"
