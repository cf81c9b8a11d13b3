#!/usr/bin/env bash
# Installs the Debian packages Quillmere needs to build, run and test (as root).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
export DEBIAN_FRONTEND=noninteractive
# A fresh machine has stale package lists.
apt-get update -q
apt-get install -y -q $(grep -v '^#' "$here/packages.txt")
