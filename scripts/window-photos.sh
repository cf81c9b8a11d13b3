#!/usr/bin/env bash
# Photographs the real program as a person sees it: quillmere itself, its lists filled from
# the tests' hand-written site on loopback, on a virtual screen with a window manager
# (openbox), driven by keys and mouse clicks (xdotool) and photographed whole (ImageMagick's
# import). First at its first size, then maximised with a double-click on its title bar,
# the 已保存 tab over what a real download saved (Alt+4), the place kept at the next start;
# then all of it again on a screen scaled 2x. PNGs land in build/photos/ (or the folder given).
#     bash scripts/window-photos.sh [folder]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
out="${1:-$root/build/photos}"
mkdir -p "$out"
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)" --target quillmere fixture-server thumbnail_tree >/dev/null

state="$(mktemp -d)"
pids=()
stop() {
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    wait 2>/dev/null || true
    rm -rf "$state"
}
trap stop EXIT

build/default/tests/tools/fixture-server >"$state/routes" &
pids+=($!)
for _ in $(seq 100); do
    grep -qx ready "$state/routes" 2>/dev/null && break
    sleep 0.1
done
set -a
eval "$(grep '^QUILLMERE_TEST_' "$state/routes")"
set +a
unset QT_QPA_PLATFORM
# A saved tree of real pictures (posters, mobile pictures, heads, icons) named as the
# downloads name them, for the 已保存 tab; the fixture site's own pictures are a few bytes.
saved="$state/saved"
build/default/bench/thumbnail_tree "$saved" 6 --download-layout 12 12 >/dev/null

# Waits until a window whose title starts with $1 is mapped; prints its id.
window_named() {
    for _ in $(seq 150); do
        local id
        id="$(xdotool search --onlyvisible --name "^$1" 2>/dev/null | head -1 || true)"
        if [[ -n "$id" ]]; then
            echo "$id"
            return
        fi
        sleep 0.1
    done
    echo "photos: no window named $1" >&2
    return 1
}

shot() {
    sleep "${2:-1.5}"
    import -window root "$out/$1.png"
    echo "$out/$1.png"
}

# One sitting: a fresh configuration, the program started, photographed, maximised, its tab
# changed, closed, started again to see its place kept.
sitting() {
    local prefix="$1" width="$2" height="$3" display="$4"
    local config="$state/config-$prefix" cache="$state/cache-$prefix"
    mkdir -p "$config/quillmere" "$cache"
    printf '[output]\nfolder=%s\n' "$saved" >"$config/quillmere/quillmere.conf"
    Xvfb "$display" -screen 0 "${width}x${height}x24" -nolisten tcp >/dev/null 2>&1 &
    pids+=($!)
    sleep 1
    export DISPLAY="$display" XDG_CONFIG_HOME="$config" XDG_CACHE_HOME="$cache"
    openbox >/dev/null 2>&1 &
    pids+=($!)
    sleep 1
    build/default/app/quillmere >/dev/null 2>&1 &
    local program=$!
    local id
    id="$(window_named Quillmere)"
    shot "$prefix-first-size" 3
    # Maximised as a person does it: a double-click on the title bar, just above the
    # client area.
    local left top
    left="$(xwininfo -id "$id" | awk '/Absolute upper-left X/ {print $4}')"
    top="$(xwininfo -id "$id" | awk '/Absolute upper-left Y/ {print $4}')"
    xdotool mousemove "$((left + 300))" "$((top - 8))" click --repeat 2 --delay 120 1
    shot "$prefix-maximised"
    xdotool windowactivate --sync "$id" key alt+4
    shot "$prefix-maximised-saved" 3
    xdotool windowactivate --sync "$id" key alt+1
    # Closed as a person does it, through the window manager.
    xdotool windowactivate --sync "$id" key --clearmodifiers alt+F4
    for _ in $(seq 100); do
        kill -0 "$program" 2>/dev/null || break
        sleep 0.1
    done
    if kill -0 "$program" 2>/dev/null; then
        echo "photos: the window did not close" >&2
        kill "$program"
    fi
    wait "$program" 2>/dev/null || true
    # The next start comes back maximised.
    build/default/app/quillmere >/dev/null 2>&1 &
    program=$!
    id="$(window_named Quillmere)"
    shot "$prefix-restored" 3
    kill "$program" 2>/dev/null || true
    wait "$program" 2>/dev/null || true
    unset DISPLAY
}

sitting plain 1600 900 :91
QT_SCALE_FACTOR=2 sitting scale2 3200 1800 :92
