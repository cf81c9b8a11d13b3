#!/usr/bin/env bash
# Installs what is needed, builds, and starts Quillmere (under a virtual display when
# there is no display).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
bash scripts/setup.sh
cmake --preset default
cmake --build --preset default -j "$(nproc)" --target quillmere
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
    exec xvfb-run -a build/default/app/quillmere "$@"
fi
exec build/default/app/quillmere "$@"
