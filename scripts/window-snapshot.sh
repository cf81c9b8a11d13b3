#!/usr/bin/env bash
# Renders the window, filled from the hand-written fixture site, a completion notice, the
# 已保存 tab over a small generated tree with its viewer and hero panel, and the window
# maximised, to PNG files under Xvfb, so a reviewer can look at fonts and layout; then all
# of it again scaled 2x into scale2/:
#     bash scripts/window-snapshot.sh [folder]     (default: build/snapshots)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
out="${1:-$root/build/snapshots}"
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)" --target window_snapshot
unset QT_QPA_PLATFORM QT_SCALE_FACTOR
xvfb-run -a -s "-screen 0 1600x900x24" build/default/tests/app/window_snapshot "$out"
# The same on a screen of twice the pixels, scaled 2x as a high-density display is.
QT_SCALE_FACTOR=2 xvfb-run -a -s "-screen 0 3200x1800x24" build/default/tests/app/window_snapshot "$out/scale2"
ls -1 "$out"/*.png "$out"/scale2/*.png
