# The AppImage's AppDir, as scripts/appimage lays it out from this build: every library a
# program, a module or a Qt plugin needs (and libcurl, loaded when the program goes online) is
# carried in it and found there through $ORIGIN run paths, except the system libraries listed
# in packaging/appimage/host-libraries; Qt finds the carried plugins through qt.conf; AppRun
# starts the self-test, and kestrunectl when called by that name.
set -euo pipefail
build="$1"
source_dir="$(cd "$(dirname "$0")/../.." && pwd)"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

appdir="$("$source_dir/scripts/appimage" --build-dir "$build" --out "$tmp" --appdir-only | tail -n 1)"
[ -d "$appdir/usr/lib/kestrune" ] || fail "no AppDir at $appdir"

mapfile -t host_patterns < <(grep -v '^#' "$source_dir/packaging/appimage/host-libraries" | grep -v '^$')
is_host_library() {
    local pattern
    for pattern in "${host_patterns[@]}"; do
        # shellcheck disable=SC2053
        [[ "$1" == $pattern ]] && return 0
    done
    return 1
}

needed() { readelf -d "$1" 2>/dev/null | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'; }
elves=0
while read -r file; do
    head -c 4 "$file" | grep -q ELF || continue
    elves=$((elves + 1))
    runpath="$(patchelf --print-rpath "$file")"
    [[ "$runpath" == '$ORIGIN'* ]] || fail "${file#"$appdir"/} has the run path '$runpath'"
    # Without LD_LIBRARY_PATH, as on a user's system: every library a file names is found
    # inside the AppDir, or is one the system provides and not carried.
    resolved="$(env -u LD_LIBRARY_PATH ldd "$file" 2>&1)"
    ! grep -q "not found" <<<"$resolved" || fail "${file#"$appdir"/}: $(grep "not found" <<<"$resolved")"
    for name in $(needed "$file"); do
        path="$(awk -v name="$name" '$1 == name && $2 == "=>" {print $3}' <<<"$resolved")"
        if is_host_library "$name"; then
            [ ! -e "$appdir/usr/lib/$name" ] || fail "$name is carried, but the system's copy must be used"
        else
            [[ "$path" == "$appdir"/* ]] || fail "${file#"$appdir"/} takes $name from the system ($path)"
        fi
    done
done < <(find "$appdir" -type f \( -name '*.so*' -o -perm -u+x \))
[ "$elves" -gt 50 ] || fail "only $elves programs and libraries in the AppDir"

for file in AppRun io.github.kestrune.Kestrune.desktop kestrune.png .DirIcon usr/lib/kestrune/qt.conf \
            usr/lib/libcurl.so.4 usr/plugins/platforms/libqxcb.so usr/plugins/imageformats/libqsvg.so \
            usr/plugins/iconengines/libqsvgicon.so usr/share/metainfo/io.github.kestrune.Kestrune.metainfo.xml \
            usr/share/doc/kestrune/LICENSE; do
    [ -e "$appdir/$file" ] || fail "the AppDir lacks $file"
done
ls "$appdir"/usr/plugins/platforms/libqwayland-*.so >/dev/null 2>&1 || fail "no Wayland platform plugin"
desktop-file-validate "$appdir/io.github.kestrune.Kestrune.desktop" || fail "desktop entry"

# Started as the runtime starts it: the self-test runs, with the user's data folder, and the
# same AppImage called kestrunectl is the command line.
home="$tmp/home"
mkdir -p "$home"
run() { env -i HOME="$home" PATH=/usr/bin:/bin LANG=C.UTF-8 APPDIR="$appdir" APPIMAGE="$tmp/Kestrune.AppImage" "$@"; }
line="$(run ARGV0=Kestrune-x86_64.AppImage "$appdir/AppRun" --selftest 2>/dev/null | tail -n 1)"
case "$line" in
    "selftest OK — data: $home/.local/share/kestrune  gpu: "*) ;;
    *) fail "unexpected self-test line: $line" ;;
esac
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")"
[ "$(run ARGV0=/somewhere/kestrunectl "$appdir/AppRun" --version)" = "kestrunectl $version" ] || fail "kestrunectl through AppRun"
# Qt takes its plugins from the AppDir (qt.conf), not from the system's Qt.
set +o pipefail
run QT_QPA_PLATFORM=offscreen QT_DEBUG_PLUGINS=1 ARGV0=x timeout 30 "$appdir/AppRun" 2>&1 >/dev/null \
    | grep -m 1 -q "\"$appdir/usr/plugins/platforms/libqoffscreen.so\" loaded library" || fail "Qt's platform plugin is not the carried one"
set -o pipefail
echo "appdir OK"
