# The Debian package of this build, made as scripts/package makes it: lintian finds no error
# in it (scripts/package fails otherwise), it has no maintainer scripts (nothing to register
# with the dynamic linker), and it holds the licence, the changelog, the manual pages and the
# completions where Debian keeps them.
set -euo pipefail
build="$1"
source_dir="$(cd "$(dirname "$0")/../.." && pwd)"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

deb="$("$source_dir/scripts/package" --build-dir "$build" --out "$tmp" 2>"$tmp/lintian" | tail -n 1)" \
    || fail "scripts/package: $(cat "$tmp/lintian")"
[ -f "$deb" ] || fail "no package: $deb"
! grep -q '^E:' "$tmp/lintian" || fail "lintian: $(grep '^E:' "$tmp/lintian")"
dpkg-deb -e "$deb" "$tmp/control"
for script in preinst postinst prerm postrm triggers; do
    [ ! -e "$tmp/control/$script" ] || fail "the package has a $script"
done
grep -qx 'Section: utils' "$tmp/control/control" || fail "section: $(grep Section "$tmp/control/control")"
contents="$(dpkg-deb -c "$deb" | awk '{print $6}')"
for file in ./usr/share/doc/kestrune/copyright ./usr/share/doc/kestrune/changelog.gz \
            ./usr/share/man/man1/kestrune.1.gz ./usr/share/man/man1/kestrunectl.1.gz \
            ./usr/share/bash-completion/completions/kestrunectl ./usr/share/zsh/vendor-completions/_kestrunectl \
            ./usr/share/fish/vendor_completions.d/kestrunectl.fish \
            ./usr/share/applications/io.github.kestrune.Kestrune.desktop \
            ./usr/share/icons/hicolor/512x512/apps/kestrune.png; do
    grep -qxF "$file" <<<"$contents" || fail "the package lacks $file"
done
echo "package OK"
