# An installation under a throw-away prefix works on its own: the installed programs find their
# shipped data beside themselves (not in the source or build folder), and the desktop entry,
# the software-centre file, the icons and the manual page are where desktops look for them.
set -euo pipefail
build="$1"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

prefix="$scratch/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")"
[ -n "$version" ] || fail "no project version in the build's cache"

for file in bin/kestrune bin/kestrunectl lib/kestrune/kestrune lib/kestrune/kestrunectl \
            lib/kestrune/libkestrune_program.so lib/kestrune/libkestrune_selftest.so \
            lib/kestrune/libkestrunectl_commands.so \
            lib/kestrune/data/launch_options.json lib/kestrune/data/exclusions.json \
            share/applications/io.github.kestrune.Kestrune.desktop share/metainfo/io.github.kestrune.Kestrune.metainfo.xml \
            share/icons/hicolor/scalable/apps/kestrune.svg share/man/man1/kestrunectl.1.gz share/man/man1/kestrune.1.gz \
            share/doc/kestrune/copyright share/doc/kestrune/changelog.gz \
            share/bash-completion/completions/kestrunectl share/zsh/vendor-completions/_kestrunectl \
            share/fish/vendor_completions.d/kestrunectl.fish; do
    [ -e "$prefix/$file" ] || fail "$file is not installed"
done
for size in 16 22 24 32 48 64 128 256 512; do
    png="$prefix/share/icons/hicolor/${size}x${size}/apps/kestrune.png"
    [ "$(head -c 8 "$png" | od -An -tx1 | tr -d ' \n')" = "89504e470d0a1a0a" ] || fail "no ${size}px icon"
done
[ "$(readlink "$prefix/bin/kestrune")" = "../lib/kestrune/kestrune" ] || fail "bin/kestrune is not a relative link"

# Run from elsewhere with a bare environment: nothing points back at the source or build tree.
home="$scratch/home"
mkdir -p "$home" "$scratch/elsewhere"
cd "$scratch/elsewhere"
run() { env -i HOME="$home" PATH=/usr/bin:/bin LANG=C.UTF-8 "$@"; }

line="$(run "$prefix/bin/kestrune" --selftest 2>/dev/null | tail -n 1)"
case "$line" in
    "selftest OK — data: $prefix/lib/kestrune/data  gpu: "*) ;;
    *) fail "unexpected self-test line: $line" ;;
esac
help="$(run "$prefix/bin/kestrunectl" --help)" || fail "kestrunectl --help failed"
[ "$(run "$prefix/bin/kestrunectl" --version)" = "kestrunectl $version" ] || fail "kestrunectl --version is not $version"
run "$prefix/bin/kestrunectl" games >/dev/null || fail "kestrunectl games failed"

# The manual page lists every command that --help lists.
for command in $(printf '%s\n' "$help" | sed -n '/^Commands:/,/^$/p' | awk '/^  [a-z]/ {print $1}'); do
    zgrep -qF -- "${command//-/\\-}" "$prefix/share/man/man1/kestrunectl.1.gz" || fail "the manual page lacks $command"
done

desktop-file-validate "$prefix/share/applications/io.github.kestrune.Kestrune.desktop" || fail "desktop entry"
appstreamcli validate --no-net "$prefix/share/metainfo/io.github.kestrune.Kestrune.metainfo.xml" >/dev/null \
    || fail "metainfo: $(appstreamcli validate --no-net "$prefix/share/metainfo/io.github.kestrune.Kestrune.metainfo.xml")"
newest="$(grep -o '<release version="[^"]*"' "$prefix/share/metainfo/io.github.kestrune.Kestrune.metainfo.xml" | head -n 1 | cut -d'"' -f2)"
[ "$newest" = "$version" ] || fail "the metainfo's newest release is $newest, the program is $version"
# The desktop entry is named like the software-centre component, and the licence is named.
grep -q '<launchable type="desktop-id">io.github.kestrune.Kestrune.desktop</launchable>' \
    "$prefix/share/metainfo/io.github.kestrune.Kestrune.metainfo.xml" || fail "the metainfo launches another desktop id"
grep -q '<project_license>GPL-3.0-or-later</project_license>' "$prefix/share/metainfo/io.github.kestrune.Kestrune.metainfo.xml" \
    || fail "the metainfo names no licence"
grep -qx 'License: GPL-3.0-or-later' "$prefix/share/doc/kestrune/copyright" || fail "the copyright file names no licence"
# The release notes and the changelog made from them carry the same version.
notes_version="$(head -n 1 "$(dirname "$0")/../../packaging/release-notes.txt")"
[ "$notes_version" = "Kestrune $version" ] || fail "the release notes begin '$notes_version', the program is $version"
zcat "$prefix/share/doc/kestrune/changelog.gz" | head -n 1 | grep -qF "kestrune ($version) " || fail "the changelog is not for $version"
echo "install OK"
