# The AppImage's runtime on a small image of its own: it mounts the appended squashfs (or,
# asked to, unpacks it; --appimage-mount only mounts it), runs AppRun with APPIMAGE, APPDIR, ARGV0 and OWD set and the
# arguments passed on, returns its exit status, passes a SIGTERM on to it, and leaves no
# mount and no temporary folder behind, whichever way AppRun ends.
set -euo pipefail
source_dir="$(cd "$(dirname "$0")/../.." && pwd)"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
export TMPDIR="$tmp/tmp"
mkdir -p "$TMPDIR"

"$source_dir/scripts/appimage" --runtime "$tmp/runtime" >/dev/null
[ "$(head -c 11 "$tmp/runtime" | tail -c 3 | od -An -tx1 | tr -d ' \n')" = "414902" ] || fail "no AppImage type 2 mark"

mkdir -p "$tmp/AppDir/usr/share" "$tmp/owd"
cat > "$tmp/AppDir/AppRun" <<'SH'
#!/bin/sh
printf 'APPIMAGE=%s\nAPPDIR=%s\nARGV0=%s\nOWD=%s\n' "$APPIMAGE" "$APPDIR" "$ARGV0" "$OWD"
printf 'arg=%s\n' "$@"
cat "$APPDIR/usr/share/payload"
[ -L "$APPDIR/link" ] && echo "link=$(readlink "$APPDIR/link")"
case "$1" in
    wait) echo waiting > "$WAIT_MARK"; exec sleep 30 ;;
    fail) exit 7 ;;
esac
SH
chmod 755 "$tmp/AppDir/AppRun"
head -c 300000 /dev/urandom | od -An -tx1 > "$tmp/AppDir/usr/share/payload"
ln -s usr/share/payload "$tmp/AppDir/link"
mksquashfs "$tmp/AppDir" "$tmp/image" -root-owned -noappend -comp gzip -quiet -no-progress >/dev/null
cat "$tmp/runtime" "$tmp/image" > "$tmp/Test.AppImage"
chmod 755 "$tmp/Test.AppImage"
ln -s Test.AppImage "$tmp/kestrunectl"

[ "$("$tmp/Test.AppImage" --appimage-offset)" = "$(stat -c %s "$tmp/runtime")" ] || fail "the image does not start where the runtime ends"

leftovers() { find "$TMPDIR" -mindepth 1 -maxdepth 1 | wc -l; }
for mode in mounted unpacked; do
    extra=()
    [ "$mode" = unpacked ] && extra=(--appimage-extract-and-run)
    out="$(cd "$tmp/owd" && "$tmp/Test.AppImage" "${extra[@]}" "one word" two)" || fail "$mode: exit status $?"
    grep -qx "APPIMAGE=$tmp/Test.AppImage" <<<"$out" || fail "$mode: APPIMAGE: $out"
    grep -qx "APPDIR=$TMPDIR/.mount_Kestrune.*" <<<"$out" || fail "$mode: APPDIR: $out"
    grep -qx "ARGV0=$tmp/Test.AppImage" <<<"$out" || fail "$mode: ARGV0: $out"
    grep -qx "OWD=$tmp/owd" <<<"$out" || fail "$mode: OWD: $out"
    [ "$(grep '^arg=' <<<"$out")" = "$(printf 'arg=one word\narg=two')" ] || fail "$mode: arguments: $out"
    grep -qx "link=usr/share/payload" <<<"$out" || fail "$mode: symbolic link: $out"
    [ "$(grep -c '^ [0-9a-f][0-9a-f] ' <<<"$out")" = "$(wc -l < "$tmp/AppDir/usr/share/payload")" ] || fail "$mode: payload"
    set +e
    "$tmp/Test.AppImage" "${extra[@]}" fail >/dev/null
    status=$?
    set -e
    [ "$status" = 7 ] || fail "$mode: AppRun's exit status 7 came back as $status"
    [ "$(leftovers)" = 0 ] || fail "$mode: left behind: $(ls -A "$TMPDIR")"

    # A SIGTERM for the AppImage reaches the program; the mount goes with it.
    export WAIT_MARK="$tmp/waiting"
    rm -f "$WAIT_MARK"
    "$tmp/Test.AppImage" "${extra[@]}" wait >/dev/null &
    runtime=$!
    for _ in $(seq 100); do [ -e "$WAIT_MARK" ] && break; sleep 0.1; done
    [ -e "$WAIT_MARK" ] || fail "$mode: AppRun did not start"
    kill -TERM "$runtime"
    set +e
    wait "$runtime"
    status=$?
    set -e
    [ "$status" = 143 ] || fail "$mode: after SIGTERM the status is $status"
    [ "$(leftovers)" = 0 ] || fail "$mode: left behind after SIGTERM: $(ls -A "$TMPDIR")"
    ! grep -q "$TMPDIR" /proc/mounts || fail "$mode: still mounted"
done

# --appimage-mount keeps the image mounted until interrupted: where this machine lets us use
# FUSE at all (a container may not; the runs above then went the unpacking way).
if [ ! -c /dev/fuse ] || { [ "$(id -u)" != 0 ] && [ ! -w /dev/fuse ]; }; then
    echo "appimage runtime OK (no FUSE here: the mount itself was not checked)"
    exit 0
fi
"$tmp/Test.AppImage" --appimage-mount > "$tmp/mountpoint" &
runtime=$!
for _ in $(seq 100); do [ -s "$tmp/mountpoint" ] && break; sleep 0.1; done
point="$(cat "$tmp/mountpoint")"
[[ "$point" == "$TMPDIR/.mount_Kestrune"* ]] || fail "--appimage-mount printed '$point'"
grep -q " $point fuse.kestrune " /proc/mounts || fail "--appimage-mount: $point is not mounted"
[ -x "$point/AppRun" ] || fail "--appimage-mount: no AppRun in $point"
kill -INT "$runtime"
wait "$runtime" || fail "--appimage-mount ended with $?"
! grep -q "$TMPDIR" /proc/mounts || fail "--appimage-mount: still mounted"
[ "$(leftovers)" = 0 ] || fail "--appimage-mount: left behind: $(ls -A "$TMPDIR")"

# Called by the name kestrunectl, the AppImage tells AppRun so.
out="$("$tmp/kestrunectl")"
grep -qx "ARGV0=$tmp/kestrunectl" <<<"$out" || fail "ARGV0 through a link: $out"
echo "appimage runtime OK"
