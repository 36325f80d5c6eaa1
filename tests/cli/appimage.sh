# The real AppImage of this build, as a player gets it: scripts/appimage makes it, it runs the
# self-test with the player's own data folder, a link named kestrunectl is the command line,
# and `kestrunectl update` replaces the AppImage it runs from with a release that
# scripts/release made and signed, served over HTTPS from this machine, while a release whose
# checksum list was changed after signing replaces nothing.
set -euo pipefail
build="$1"
source_dir="$(cd "$(dirname "$0")/../.." && pwd)"
tmp="$(mktemp -d)"
server=""
trap '[ -z "$server" ] || kill "$server" 2>/dev/null; rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
export HOME="$tmp/home" TMPDIR="$tmp/tmp" KESTRUNE_NO_UPDATE_CHECK=1
unset KESTRUNE_DATA_DIR XDG_DATA_HOME XDG_CONFIG_HOME XDG_STATE_HOME
mkdir -p "$HOME" "$TMPDIR" "$tmp/apps"

"$source_dir/scripts/appimage" --build-dir "$build" --out "$tmp/built" >/dev/null
appimage="$tmp/apps/Kestrune-x86_64.AppImage"
cp "$tmp/built/Kestrune-x86_64.AppImage" "$appimage"
ln -s Kestrune-x86_64.AppImage "$tmp/apps/kestrunectl"

line="$("$appimage" --selftest 2>/dev/null | tail -n 1)"
case "$line" in
    "selftest OK — data: $HOME/.local/share/kestrune  gpu: "*) ;;
    *) fail "unexpected self-test line: $line" ;;
esac
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")"
[ "$("$tmp/apps/kestrunectl" --version)" = "kestrunectl $version" ] || fail "kestrunectl through a link"

# A release key of the test's own, and a newer release signed with it.
minisign -G -W -p "$tmp/release.pub" -s "$tmp/release.key" >/dev/null
export KESTRUNE_UPDATE_KEY="$tmp/release.pub"
printf '\n# the newer release\n' | cat "$tmp/built/Kestrune-x86_64.AppImage" - > "$tmp/newer.AppImage"
bash "$source_dir/scripts/release" --build-dir "$build" --out "$tmp/release" --no-deb --version 99.0 \
    --appimage "$tmp/newer.AppImage" --key "$tmp/release.key" >/dev/null

# The release folder over HTTPS, with a certificate made for this test.
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$tmp/server.key" -out "$tmp/server.crt" -days 1 \
    -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 2>/dev/null
export SSL_CERT_FILE="$tmp/server.crt"
python3 - "$tmp/release" "$tmp/server.crt" "$tmp/server.key" > "$tmp/port" <<'PY' &
import functools, http.server, ssl, sys, threading
folder, cert, key = sys.argv[1:4]
class Quiet(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass
handler = functools.partial(Quiet, directory=folder)
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
print(server.server_address[1], flush=True)
threading.Timer(120, server.shutdown).start()  # never outlives a stuck test
server.serve_forever()
PY
server=$!
for _ in $(seq 100); do [ -s "$tmp/port" ] && break; sleep 0.1; done
url="https://127.0.0.1:$(cat "$tmp/port")/version.json"

cp "$tmp/release/SHA256SUMS" "$tmp/SHA256SUMS.good"
printf '%s  Kestrune-x86_64.AppImage\n' "$(sha256sum < "$tmp/built/Kestrune-x86_64.AppImage" | cut -c1-64)" >> "$tmp/release/SHA256SUMS"
set +e
err="$("$tmp/apps/kestrunectl" update "$url" 2>&1 >/dev/null)"
status=$?
set -e
[ "$status" = 1 ] || fail "a changed checksum list: exit status $status"
grep -q "not signed with Kestrune's release key" <<<"$err" || fail "a changed checksum list: $err"
cmp -s "$appimage" "$tmp/built/Kestrune-x86_64.AppImage" || fail "a refused update changed the AppImage"

cp "$tmp/SHA256SUMS.good" "$tmp/release/SHA256SUMS"
out="$("$tmp/apps/kestrunectl" update "$url" 2>/dev/null)" || fail "update: exit status $?"
[ "$(tr -d ' \n' <<<"$out")" = '{"updated":"99.0"}' ] || fail "update printed: $out"
cmp -s "$appimage" "$tmp/newer.AppImage" || fail "the AppImage is not the new release"
[ "$(stat -c %a "$appimage")" = 755 ] || fail "the new AppImage has mode $(stat -c %a "$appimage")"
[ "$(ls -A "$tmp/apps" | sort | tr '\n' ' ')" = "Kestrune-x86_64.AppImage kestrunectl " ] || fail "left beside it: $(ls -A "$tmp/apps")"
# The replaced AppImage runs.
line="$("$appimage" --selftest 2>/dev/null | tail -n 1)"
[[ "$line" == "selftest OK — "* ]] || fail "the new AppImage: $line"
echo "appimage OK"
