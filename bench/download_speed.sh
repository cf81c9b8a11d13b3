#!/usr/bin/env bash
# A full bulk download (all nine hero kinds, item and inscription icons) several ways, side
# by side behind a real round-trip time, against the synthetic site served by nginx:
#   a  original  quillmere-run-original: one request at a time, a new connection and TLS
#                handshake for each, every picture probed and then downloaded (only at 0
#                and 20 ms: further away one run takes hours)
#   b  engine    quillmere-run: the transfer engine, into an empty folder
#   c  aria2c    aria2c -j16 over the list of files the engine's run wrote
#   e  curl      curl -Z --parallel-max 16 --http2 over the same list
#   d  re-run    quillmere-run again over the engine's finished tree, the site unchanged
#     bash bench/download_speed.sh [--heroes N] [--runs N] [--original-runs N]
#                                  [--modes "a b c e d"] [--without PART] [--no-timeline]
#                                  [--server-cc NAME] [RTT_MS[:MBIT]...]
# (as root; default 150 heroes, 3 runs, settings 0 and 20: round trips in ms, each with an
# optional rate cap in Mbit/s, e.g. "150:100 20"). --without passes one part of the engine
# to switch off to quillmere-run (https, connections, look-ahead). Per setting it prints
# medians of wall time, requests the server answered, body bytes it sent, 304 answers,
# peak memory and CPU time (user and system) of the client; each mode's floor, the larger
# of bytes / rate and the busiest host's requests x round trip / the requests the mode
# keeps in flight on a host (a 1, b 100, d 768, c and e 16); beside it the wire floor (see
# print_setting); each mode's wall time over both; and the ratios a/b, b/c, b/e and b/d.
# Each run of the engine (b, d) also prints how soon the image host's first and 100th
# requests follow the hero list, its timeline, second by second, from the server's log,
# and under a cap where the link stood idle, from the bytes the client received
# (--no-timeline: none of these). --server-cc gives the server another congestion control
# than the machine's, to tell the server's share of a run's idle time from the client's
# (e.g. reno beside bbr: a namespace may take only those the machine lists in
# net.ipv4.tcp_allowed_congestion_control).
# QUILLMERE_NETDELAY names the netdelay folder when it is not ../shared beside the checkout.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
netdelay="$(cd "${QUILLMERE_NETDELAY:-$root/../shared/netdelay}" && pwd)"
cd "$root"

heroes=150
runs=3
original_runs=""
modes="a b c e d"
timeline=1
without=()
server_cc=""
settings=()
while [[ $# -gt 0 ]]; do
    case "$1" in
        --heroes) heroes="$2"; shift 2 ;;
        --runs) runs="$2"; shift 2 ;;
        --original-runs) original_runs="$2"; shift 2 ;;
        --modes) modes="$2"; shift 2 ;;
        --without) without+=(--without "$2"); shift 2 ;;
        --no-timeline) timeline=0; shift ;;
        --server-cc) server_cc="$2"; shift 2 ;;
        [0-9]*) settings+=("$1"); shift ;;
        *) echo "usage: download_speed.sh [--heroes N] [--runs N] [--original-runs N] [--modes \"a b c e d\"]" \
                "[--without PART] [--no-timeline] [--server-cc NAME] [RTT_MS[:MBIT]...]" >&2
           exit 2 ;;
    esac
done
[[ ${#settings[@]} -gt 0 ]] || settings=(0 20)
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
    printf '127.0.0.1 localhost\n%s pvp.qq.com\n%s game.gtimg.cn\n' "$site_address" "$image_address" >"$hosts_file"
    made_hosts=1
fi

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# One measured run: "wall requests served not_modified rss busiest sent" on stdout, busiest
# being the requests the busiest host answered and sent the bytes with headers. $1 names the run, $2 is "fresh" (an empty output
# folder) or "again" (the folder as the last run left it); the rest is the command.
measure() {
    local name="$1" start="$2"
    shift 2
    local before began
    before=$(wc -l <"$log")
    if [[ $start == fresh ]]; then
        rm -rf "$work/out"
        mkdir -p "$work/out"
    fi
    local sampler=""
    if [[ $timeline == 1 && -n $rate_mbit && ( $name == engine || $name == rerun ) ]]; then
        sample_wire >"$work/$name.wire" &
        sampler=$!
    fi
    began=$(date +%s.%N)
    ip netns exec qm_cli env QUILLMERE_TEST_ROUTES="$routes" QUILLMERE_TEST_CA="$site/.tls/ca.pem" \
        taskset -c 0 /usr/bin/time -v -o "$work/time.txt" "$@" >"$work/$name.out" 2>"$work/$name.err"
    local ended
    ended=$(date +%s.%N)
    if [[ -n $sampler ]]; then
        kill "$sampler"
        wait "$sampler" 2>/dev/null || true
    fi
    tail -n +"$((before + 1))" "$log" >"$work/$name.log"
    local requests served not_modified wall rss busiest sent cpu
    requests=$(wc -l <"$work/$name.log")
    served=$(awk '{ s += $10 } END { printf "%.0f", s }' "$work/$name.log")
    not_modified=$(awk '$9 == 304' "$work/$name.log" | wc -l)
    busiest=$(awk '{ n[$NF]++ } END { m = 0; for (h in n) if (n[h] > m) m = n[h]; print m }' "$work/$name.log")
    sent=$(awk '{ s += $(NF - 1) } END { printf "%.0f", s }' "$work/$name.log")
    wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {
        n = split($2, t, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + t[i]; printf "%.2f", s }' "$work/time.txt")
    rss=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$work/time.txt")
    cpu=$(awk -F': ' '/(User|System) time \(seconds\)/ { s += $2 } END { printf "%.1f", s }' "$work/time.txt")
    echo "   $name: $wall s, $requests requests, peak $rss KB, CPU $cpu s" >&2
    if [[ $timeline == 1 && ( $name == engine || $name == rerun ) ]]; then
        print_start "$work/$name.log" >&2
        [[ -n $sampler ]] && print_wire "$work/$name.wire" "$began" "$ended" >&2
        print_timeline "$work/$name.log" "$began" >&2
    fi
    echo "$wall $requests $served $not_modified $rss $busiest $sent $cpu"
}

# How soon the pictures follow the hero list, by the server's clock: from the hero list's
# answer to the arrival of the image host's first request and of its 100th, in seconds
# and in round trips (one of them is the list's way to the client and the request's way
# back). The HEADs that opened the connections ahead are not counted. Needs the log
# format of serve.sh.
print_start() {
    local list
    list=$(awk '$7 ~ /herolist\.json/ { printf "%.3f\n", $(NF - 3); exit }' "$1")
    [[ -n $list ]] || return 0
    awk -v site=pvp.qq.com -v list="$list" '$NF != site && $6 != "\"HEAD" { printf "%.3f\n", $(NF - 3) - $(NF - 2) - list }' "$1" |
        sort -g | awk -v rtt="$rtt" '
            NR == 1 { first = $1 } NR == 100 { hundredth = $1 }
            END {
                if (NR == 0) exit
                if (rtt > 0) printf "     pictures after the hero list: 1st request +%.2f s (%.1f round trips), 100th +%.2f s (%.1f)\n",
                    first, first / (rtt / 1000), hundredth, hundredth / (rtt / 1000)
                else printf "     pictures after the hero list: 1st request +%.3f s, 100th +%.3f s\n", first, hundredth
            }'
}

# The bytes the client's side of the link has received, every 100 ms, as "time bytes"
# lines: what left the capped link, where nginx's log tells when a body went into the
# server's socket buffers. On a core of its own where the machine has one, else the
# relay's, not the client's; `read -t` waits without a process per sample.
sample_wire() {
    local core=1
    [[ $(nproc) -gt 2 ]] && core=2
    exec ip netns exec qm_cli taskset -c "$core" bash -c '
        exec {never}<> <(:)
        while :; do
            read -r bytes </sys/class/net/qm_tc/statistics/rx_bytes
            echo "$EPOCHREALTIME $bytes"
            read -r -t 0.1 -u "$never" || true
        done'
}

# Where the link stood idle, from the client's side: in each 100 ms from the client's
# start to its end (between samples, as if the bytes came evenly), the time the bytes
# received fall short of the capped rate, summed per ten seconds and in all.
print_wire() {
    awk -v t0="$2" -v t1="$3" -v rate="$rate_mbit" '
        { t[NR] = $1 - t0; b[NR] = $2 }
        function at(x,   i) {
            for (; cur < NR && t[cur + 1] <= x; cur++) {}
            if (cur < 1) return b[1]
            if (cur >= NR) return b[NR]
            return b[cur] + (b[cur + 1] - b[cur]) * (x - t[cur]) / (t[cur + 1] - t[cur])
        }
        END {
            if (NR < 2) exit
            full = rate * 1e6 / 8 * 0.1; end = t1 - t0; cur = 1; last = at(0)
            for (x = 0; x < end; x += 0.1) {
                now = at(x + 0.1); got = (now - last) / full; last = now
                if (got < 1) { idle[int(x / 10)] += (1 - got) * 0.1; all += (1 - got) * 0.1 }
            }
            line = ""
            for (k = 0; k * 10 < end; k++) line = line sprintf(" %.2f", idle[k])
            printf "     link idle, by the client: %.2f s in all; per 10 s:%s\n", all, line
        }' "$1"
}

# Second by second from the client's start: the bytes the server sent (each request's
# bytes spread over its own time, from nginx's end time and duration), what that is of the
# capped rate counting whole packets, the requests in flight on average and those begun,
# per host (site / image). Needs the log format of serve.sh.
print_timeline() {
    awk -v t0="$2" -v rate="$rate_mbit" -v site=pvp.qq.com '
        {
            end = $(NF - 3) - t0; took = $(NF - 2); bytes = $(NF - 1); h = ($NF == site) ? 1 : 2
            begin = end - took; if (begin < 0) begin = 0
            first = int(begin); last = int(end)
            if (last > top) top = last
            began[first, h]++
            for (s = first; s <= last; s++) {
                lo = (s > begin) ? s : begin; hi = (s + 1 < end) ? s + 1 : end
                part = (took > 0) ? (hi - lo) / took : (s == last)
                sent[s] += bytes * part; flight[s, h] += hi - lo
            }
        }
        END {
            printf "     %4s %9s %6s %14s %14s\n", "s", "MB sent", rate == "" ? "" : "link%", "in flight s/i", "begun s/i"
            for (s = 0; s <= top; s++) {
                use = (rate == "") ? "" : sprintf("%.0f", sent[s] * 8 * 1500 / 1448 / (rate * 1e4))
                printf "     %4d %9.2f %6s %6.0f/%-7.0f %6d/%-7d\n", s, sent[s] / 1e6, use, flight[s, 1], flight[s, 2],
                    began[s, 1], began[s, 2]
            }
        }' "$1"
}

# Files and bytes under the output folder.
tree_size() { find "$work/out" -type f -printf '%s\n' | awk '{ n++; s += $1 } END { printf "%d files, %.0f bytes", n, s }'; }

# The files the engine fetched with a good status, as aria2c input (a URL, then its name)
# and as a curl config (url, then output).
fetch_lists() {
    awk '$9 == 200 { print $NF, $7 }' "$work/engine.log" | sort -u | while read -r host path; do
        name="$(printf '%s%s' "$host" "$path" | tr '/' '_')"
        printf 'https://%s%s\n  out=%s\n' "$host" "$path" "$name" >>"$work/aria2.txt"
        printf 'url = "https://%s%s"\noutput = "%s"\n' "$host" "$path" "$name" >>"$work/curl.txt"
    done
}

# Medians of each column over the runs given as lines.
medians() {
    local lines="$1" out="" column
    for column in 1 2 3 4 5 6 7 8; do
        out+="$(awk -v c=$column '{ print $c }' <<<"$lines" | median) "
    done
    echo "${out% }"
}

# The table's head, and the rows of one setting with its ratios: each setting's rows print
# (on stderr) as soon as it is measured, and all of them again at the end.
print_head() {
    printf '\n%-10s %-10s %9s %9s %14s %7s %12s %6s %9s %7s %9s %7s\n' "setting" "mode" "wall s" "requests" \
        "served bytes" "304s" "peak RSS KB" "CPU s" "floor s" "/floor" "wire s" "/wire"
}
print_setting() {
    local setting="$1" rtt rate_mbit mode label wall requests served not_modified rss busiest sent cpu floor over wire
    local wire_over
    rtt="${setting%%:*}"
    rate_mbit=""
    [[ $setting == *:* ]] && rate_mbit="${setting#*:}"
    for mode in a b c e d; do
        case $mode in
            a) label="a original" ;; b) label="b engine" ;; c) label="c aria2c" ;; e) label="e curl" ;; d) label="d re-run" ;;
        esac
        read -r wall requests served not_modified rss busiest sent cpu <<<"${result[$setting,$mode]}"
        read -r floor over <<<"$(awk -v w="$wall" -v s="$served" -v b="$busiest" -v r="$rtt" -v m="$rate_mbit" \
            -v f="${in_flight[$mode]}" 'BEGIN {
                if (w == "-") { print "- -"; exit }
                t = (m == "") ? 0 : s * 8 / (m * 1e6); q = b * r / 1000 / f; fl = (t > q) ? t : q
                if (fl <= 0) printf "0 -\n"; else printf "%.1f %.2f\n", fl, w / fl }')"
        # The wire floor: every byte sent with its headers, in whole packets (1,500 bytes on
        # the wire for 1,448 of payload), or the requests' own bound, plus the round trips no
        # run avoids: TCP and TLS, then the hero list, a voice list and a voice file one after
        # the other, and under a cap TCP's slow start from 6 connections' first windows to the
        # bandwidth-delay product.
        read -r wire wire_over <<<"$(awk -v w="$wall" -v s="$sent" -v b="$busiest" -v r="$rtt" -v m="$rate_mbit" \
            -v f="${in_flight[$mode]}" 'BEGIN {
                if (w == "-") { print "- -"; exit }
                t = (m == "") ? 0 : s * 1500 / 1448 * 8 / (m * 1e6); q = b * r / 1000 / f; fl = (t > q) ? t : q
                trips = 5
                if (m != "" && r > 0) { bdp = m * 1e6 / 8 * r / 1000; w0 = 6 * 10 * 1448
                    while (w0 < bdp) { w0 *= 2; trips++ } }
                fl += trips * r / 1000
                if (fl <= 0) printf "0 -\n"; else printf "%.1f %.2f\n", fl, w / fl }')"
        printf '%-10s %-10s %9s %9s %14s %7s %12s %6s %9s %7s %9s %7s\n' "$setting" "$label" "$wall" "$requests" \
            "$served" "$not_modified" "$rss" "$cpu" "$floor" "$over" "$wire" "$wire_over"
    done
    awk -v r="$setting" -v a="${result[$setting,a]%% *}" -v b="${result[$setting,b]%% *}" \
        -v c="${result[$setting,c]%% *}" -v e="${result[$setting,e]%% *}" -v d="${result[$setting,d]%% *}" '
        function ratio(x, y, f) { return (x == "-" || y == "-") ? "-" : sprintf(f, x / y) }
        BEGIN { printf "%-10s a/b %s   b/c %s   b/e %s   b/d %s\n", r, ratio(a, b, "%.1f"), ratio(b, c, "%.2f"),
                ratio(b, e, "%.2f"), ratio(b, d, "%.1f") }'
}

# Runs one mode `runs` times: "median line" into result[setting,mode].
declare -A result
# The engine's first run is bound by the requests that bring a body (100 on an HTTP/2
# host), its re-run by those with conditions (6 connections x 128 streams).
declare -A in_flight=([a]=1 [b]=100 [c]=16 [e]=16 [d]=768)
for part in "${without[@]}"; do
    [[ $part == connections ]] && in_flight[b]=16 && in_flight[d]=16
done
for setting in "${settings[@]}"; do
    rtt="${setting%%:*}"
    rate_mbit=""
    [[ $setting == *:* ]] && rate_mbit="${setting#*:}"
    start_site "$rtt" "$rate_mbit"
    # The server's congestion control shapes a first run far away (BBR empties the queue
    # for a moment about every 10 s to measure the round trip again).
    echo "-- ${rtt} ms${rate_mbit:+, $rate_mbit Mbit/s}, server congestion control" \
        "$(ip netns exec qm_srv sysctl -n net.ipv4.tcp_congestion_control)" >&2

    for mode in a b c e d; do result[$setting,$mode]="- - - - - - - -"; done

    if [[ " $modes " == *" a "* && ( $rtt == 0 || $rtt == 20 ) ]]; then
        lines=""
        for _ in $(seq "$original_runs"); do
            lines+="$(measure original fresh "$original_tool" --dir "$work/out" "${kinds[@]}")"$'\n'
        done
        result[$setting,a]=$(medians "${lines%$'\n'}")
        echo "   original wrote $(tree_size)" >&2
    fi

    if [[ " $modes " == *" b "* ]]; then
        engine_lines=""
        rerun_lines=""
        for _ in $(seq "$runs"); do
            engine_lines+="$(measure engine fresh "$engine_tool" "${without[@]}" --dir "$work/out" "${kinds[@]}")"$'\n'
            rerun_lines+="$(measure rerun again "$engine_tool" "${without[@]}" --dir "$work/out" "${kinds[@]}")"$'\n'
        done
        result[$setting,b]=$(medians "${engine_lines%$'\n'}")
        result[$setting,d]=$(medians "${rerun_lines%$'\n'}")
        echo "   engine wrote $(tree_size)" >&2
        grep -h "^requests:" "$work/engine.err" "$work/rerun.err" | sed 's/^/   engine counts: /' >&2

        rm -f "$work/aria2.txt" "$work/curl.txt"
        fetch_lists
        if [[ " $modes " == *" c "* ]]; then
            lines=""
            for _ in $(seq "$runs"); do
                lines+="$(measure aria2 fresh aria2c -q -j16 --ca-certificate="$site/.tls/ca.pem" -d "$work/out" \
                    -i "$work/aria2.txt")"$'\n'
            done
            result[$setting,c]=$(medians "${lines%$'\n'}")
            echo "   aria2c wrote $(tree_size)" >&2
        fi
        if [[ " $modes " == *" e "* ]]; then
            lines=""
            for _ in $(seq "$runs"); do
                lines+="$(measure curl fresh curl -s -Z --parallel-max 16 --http2 --cacert "$site/.tls/ca.pem" \
                    --output-dir "$work/out" -K "$work/curl.txt")"$'\n'
            done
            result[$setting,e]=$(medians "${lines%$'\n'}")
            echo "   curl wrote $(tree_size)" >&2
        fi
    fi
    stop_site
    print_head >&2
    print_setting "$setting" >&2
done

{
    echo
    print_head
    for setting in "${settings[@]}"; do print_setting "$setting"; done
}
echo "($heroes heroes; modes $modes; ${without[*]:-the whole engine}; medians of $runs runs, original: $original_runs)"
