#!/usr/bin/env bash
# Proves the Debian package as a user meets it (as root, after scripts/test.sh): builds
# it from the default build, checks it with lintian, installs it with apt, runs the
# installed program against the tests' hand-written site on loopback, validates its
# desktop entry and metadata, removes it, and checks that nothing of it is left outside
# the user's own folders. The package is removed again whatever happens.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

fail() {
    echo "package-check: $*" >&2
    exit 1
}

cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)" --target package fixture-server
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/default/CMakeCache.txt)"
deb="build/default/quillmere_${version}_$(dpkg --print-architecture).deb"
[[ -f $deb ]] || fail "no $deb"
[[ "$(dpkg-deb -f "$deb" Version)" == "$version" ]] || fail "the package's version is not $version"
echo "-- $deb: $(du -k "$deb" | cut -f1) KB"
dpkg-deb -f "$deb" Depends Recommends
lintian --fail-on error --info "$deb"

state="$(mktemp -d)"
server=""
cleanup() {
    if [[ -n "$server" ]]; then
        kill "$server" 2>/dev/null || true
        wait "$server" 2>/dev/null || true
    fi
    DEBIAN_FRONTEND=noninteractive apt-get remove -y -q --purge quillmere >/dev/null 2>&1 || true
    rm -rf "$state"
}
trap cleanup EXIT

echo "-- install"
DEBIAN_FRONTEND=noninteractive apt-get install -y -q --reinstall "./$deb"
dpkg -L quillmere >"$state/files"

echo "-- the installed program"
[[ "$(command -v quillmere)" == /usr/bin/quillmere ]] || fail "quillmere is not /usr/bin/quillmere"
[[ "$(quillmere --version)" == "quillmere $version" ]] || fail "--version says: $(quillmere --version)"
metainfo=/usr/share/metainfo/org.quillmere.Quillmere.metainfo.xml
grep -q "<release version=\"$version\"" "$metainfo" || fail "the metadata's release is not $version"
gzip -t /usr/share/man/man1/quillmere.1.gz /usr/share/doc/quillmere/changelog.gz
desktop-file-validate /usr/share/applications/org.quillmere.Quillmere.desktop
appstreamcli validate --no-net "$metainfo"

build/default/tests/tools/fixture-server >"$state/routes" &
server=$!
for _ in $(seq 100); do
    grep -qx ready "$state/routes" 2>/dev/null && break
    kill -0 "$server" 2>/dev/null || fail "the fixture site did not start"
    sleep 0.1
done
grep -qx ready "$state/routes" || fail "the fixture site did not answer in time"
set -a
eval "$(grep '^QUILLMERE_TEST_' "$state/routes")"
set +a

# A user of its own: the per-user download folder is below this home.
mkdir -p "$state/home"
as_user() {
    env -u DISPLAY -u WAYLAND_DISPLAY HOME="$state/home" XDG_CONFIG_HOME="$state/home/.config" "$@"
}
as_user quillmere list heroes | tee "$state/heroes"
[[ "$(wc -l <"$state/heroes")" == 4 ]] || fail "list heroes did not list the site's three heroes"
as_user quillmere download --dir "$state/out" HeroStory HeroHistory
[[ -n "$(find "$state/out/王者荣耀" -type f -name '*.txt')" ]] || fail "download --dir wrote no text"
# Without --dir an installed copy saves into the per-user folder, never beside itself.
as_user quillmere download --quiet HeroStory
[[ -n "$(find "$state/home/Downloads/Quillmere/王者荣耀" -type f)" ]] || fail "nothing in the per-user folder"
[[ ! -e /usr/bin/王者荣耀 ]] || fail "the installed program wrote into /usr/bin"

echo "-- remove"
DEBIAN_FRONTEND=noninteractive apt-get remove -y -q --purge quillmere
if dpkg-query -W quillmere >/dev/null 2>&1; then
    fail "dpkg still knows quillmere"
fi
[[ ! -e /usr/bin/quillmere ]] || fail "/usr/bin/quillmere is still there"
# Each path the package held is gone, but a folder other packages share.
left=0
while IFS= read -r path; do
    [[ -e $path ]] || continue
    if [[ -d $path ]] && { [[ -n "$(ls -A "$path")" ]] || dpkg -S "$path" >/dev/null 2>&1; }; then
        continue
    fi
    echo "package-check: left behind: $path" >&2
    left=1
done <"$state/files"
[[ $left == 0 ]] || fail "the package left files behind"
echo "package-check: passed"
