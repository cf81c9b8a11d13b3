#!/usr/bin/env bash
# The baseline of a full bulk download: all nine hero kinds, item and inscription icons,
# through the real download code without the window (quillmere-run), one request at a
# time as before the transfer engine, against the
# synthetic site served by nginx behind a real round-trip time.
#     bash bench/download_baseline.sh [--heroes N] [RTT_MS...]     (as root; default RTT 20)
# Per round-trip time it prints wall time, requests the server answered and the body bytes
# it sent, files and bytes written, and peak memory of the client. The site and the output live in a temporary
# folder removed at the end; nginx and the namespaces are stopped on any exit.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
netdelay="$(cd "$root/../shared/netdelay" && pwd)"
cd "$root"

heroes=150
rtts=()
while [[ $# -gt 0 ]]; do
    case "$1" in
        --heroes) heroes="$2"; shift 2 ;;
        [0-9]*) rtts+=("$1"); shift ;;
        *) echo "usage: download_baseline.sh [--heroes N] [RTT_MS...]" >&2; exit 2 ;;
    esac
done
[[ ${#rtts[@]} -gt 0 ]] || rtts=(20)
# The relay's rate cap, so the first run moves real bytes at a realistic speed.
rate_mbit=100

cmake --preset default >/dev/null
cmake --build --preset default -j 2 --target quillmere-run >/dev/null
tool="$root/build/default/tests/tools/quillmere-run"

work="$(mktemp -d /tmp/quillmere-baseline.XXXXXX)"
site="$work/site"
source bench/site/netsite.sh
cleanup() {
    stop_site
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

python3 bench/site/make_site.py "$site" --heroes "$heroes"

printf '\n%-8s %10s %10s %14s %8s %14s %12s %9s\n' "RTT" "wall s" "requests" "served bytes" "files" "bytes" "peak RSS KB" "failures"
for rtt in "${rtts[@]}"; do
    start_site "$rtt" "$rate_mbit"
    before=$(wc -l <"$log")

    out="$work/run"
    rm -rf "$out"
    mkdir -p "$out"
    ip netns exec qm_cli env QUILLMERE_TEST_ROUTES="$routes" QUILLMERE_TEST_CA="$site/.tls/ca.pem" \
        taskset -c 0 /usr/bin/time -v -o "$work/time.txt" \
        "$tool" --sequential --dir "$out" HeroHead HeroSkill HeroAudio SkinBig SkinHead SkinMobile HeroHistory HeroStory \
        HeroCard ItemHead MingHead >"$work/captions.txt" 2>"$work/errors.txt"

    requests=$(($(wc -l <"$log") - before))
    # Body bytes of the combined log format: a probe that fetches a whole picture shows here.
    served=$(tail -n +"$((before + 1))" "$log" | awk '{ s += $10 } END { printf "%.0f", s }')
    wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {
        n = split($2, t, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + t[i]; printf "%.1f", s }' "$work/time.txt")
    rss=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$work/time.txt")
    files=$(find "$out" -type f | wc -l)
    bytes=$(find "$out" -type f -printf '%s\n' | awk '{ s += $1 } END { printf "%.0f", s }')
    failures=$(grep -c '^failed:' "$work/errors.txt" || true)
    printf '%-8s %10s %10s %14s %8s %14s %12s %9s\n' "${rtt} ms" "$wall" "$requests" "$served" "$files" "$bytes" "$rss" "$failures"
    rm -rf "$out"
    stop_site
done
echo "($heroes heroes; relay capped at $rate_mbit Mbit/s; sequential download code as it stands)"
