#!/usr/bin/env bash
# Builds the Debian package: configures the default preset, builds what the package holds
# and writes build/default/quillmere_<version>_amd64.deb. Install it with
#     sudo apt-get install ./build/default/quillmere_<version>_amd64.deb
# (the same as `cmake --build --preset default --target package`, which first builds the
# tests as well).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)" --target quillmere quillmere_manual quillmere_changelog
(cd build/default && cpack -G DEB >/dev/null)
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/default/CMakeCache.txt)"
ls "$root/build/default/quillmere_${version}_$(dpkg --print-architecture).deb"
