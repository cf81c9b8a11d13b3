#!/usr/bin/env bash
# Renders the window, filled from the hand-written fixture site, a completion notice, and
# the 已保存 tab over a small generated tree with its viewer and hero panel
# to PNG files under Xvfb, so a reviewer can look at fonts and layout:
#     bash scripts/window-snapshot.sh [folder]     (default: build/snapshots)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
out="${1:-$root/build/snapshots}"
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)" --target window_snapshot
unset QT_QPA_PLATFORM
xvfb-run -a -s "-screen 0 1024x768x24" build/default/tests/app/window_snapshot "$out"
ls -1 "$out"/*.png
