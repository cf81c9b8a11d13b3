#!/usr/bin/env bash
# Shows the whole program working without network: serves the tests' hand-written site
# (three heroes with skins, skills, texts, voices and cards; items; inscriptions; some
# missing pictures and a failing server answer) on loopback, and starts Quillmere with
# its hosts routed there (under a virtual display when there is none). The lists fill
# from that site and downloads write real files. Closing the window stops the site.
#     bash scripts/demo.sh [program arguments]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

# Installing needs network; a prepared machine skips it so the demo runs offline.
missing=0
for package in $(grep -v '^#' scripts/packages.txt); do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'ok installed' || missing=1
done
if [[ $missing == 1 ]]; then
    bash scripts/setup.sh
fi
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)" --target quillmere fixture-server

state="$(mktemp -d)"
server=""
stop() {
    if [[ -n "$server" ]]; then
        kill "$server" 2>/dev/null || true
        wait "$server" 2>/dev/null || true
    fi
    rm -rf "$state"
}
trap stop EXIT

build/default/tests/tools/fixture-server >"$state/routes" &
server=$!
for _ in $(seq 100); do
    grep -qx ready "$state/routes" 2>/dev/null && break
    kill -0 "$server" 2>/dev/null || { echo "demo: the fixture site did not start" >&2; exit 1; }
    sleep 0.1
done
grep -qx ready "$state/routes" || { echo "demo: the fixture site did not answer in time" >&2; exit 1; }
set -a
eval "$(grep '^QUILLMERE_TEST_' "$state/routes")"
set +a

echo "demo: the program's hosts now answer from the fixture site on loopback."
echo "demo: files land in $root/build/default/app/王者荣耀"
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
    xvfb-run -a build/default/app/quillmere "$@"
else
    build/default/app/quillmere "$@"
fi
