# parse, compose and global through kestrunectl, as a user scripts them.
set -euo pipefail
build="$1"
ctl="$build/kestrunectl"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
export HOME="$tmp/home" XDG_CONFIG_HOME="$tmp/config" XDG_STATE_HOME="$tmp/state" XDG_DATA_HOME="$tmp/share"
export KESTRUNE_DATA_DIR="$tmp/data"
mkdir -p "$HOME" "$tmp/bin"
# The only wrapper on the search path is GameMode's, so adapting the database is predictable.
printf '#!/bin/sh\nexec "$@"\n' > "$tmp/bin/gamemoderun"
chmod +x "$tmp/bin/gamemoderun"
run() { PATH="$tmp/bin" "$ctl" "$@"; }
fail() { echo "FAIL: $*"; exit 1; }
expect_line() { grep -qxF -- "$1" "$2" || { cat "$2"; fail "missing line: $1"; }; }

echo '{"launch_options": {"gamemode": {"command_prefix": "gamemoderun"}}}' > "$tmp/db.json"
layer='{"env": {"DXVK_CONFIG": "dxvk.maxFrameRate=144", "VKD3D_FRAME_RATE": "144", "MANGOHUD": "1", "MANGOHUD_CONFIG": "fps_only"}, "prefixes": []}'

# Worked example: the game's own frame limit wins over the global one.
cat > "$tmp/state.json" <<'JSON'
{
  "options": [
    "gamemode"
  ],
  "extra_pre": [
    "SOME_VAR=1"
  ],
  "extra_post": [
    "-dx11"
  ],
  "gamescope": null,
  "values": {
    "fps_limit": 60
  },
  "passthrough": null
}
JSON
run compose --db "$tmp/db.json" --layer "$layer" < "$tmp/state.json" > "$tmp/out.json"
launch='DXVK_CONFIG="dxgi.maxFrameRate=60;d3d9.maxFrameRate=60" VKD3D_FRAME_RATE=60 SOME_VAR=1 MANGOHUD=1 MANGOHUD_CONFIG=fps_only gamemoderun %command% -dx11'
expect_line "  \"launch\": \"${launch//\"/\\\"}\"," "$tmp/out.json"
expect_line '  "injected": [' "$tmp/out.json"
grep -A3 '^  "injected"' "$tmp/out.json" | tr -d ' \n' | grep -qF '"injected":["MANGOHUD=1","MANGOHUD_CONFIG=fps_only"]' || fail "injected tokens"
run parse --db "$tmp/db.json" --injected '["MANGOHUD=1", "MANGOHUD_CONFIG=fps_only"]' "$launch" > "$tmp/back.json"
diff -u "$tmp/state.json" "$tmp/back.json" || fail "parse did not give the state back"
run parse --db "$tmp/db.json" "$launch" > "$tmp/plain.json"
tr -d ' \n' < "$tmp/plain.json" | grep -qF '"extra_pre":["SOME_VAR=1","MANGOHUD=1","MANGOHUD_CONFIG=fps_only"]' || fail "tokens kept without the record"

# Worked example with a merged piece.
echo '{"extra_pre": ["DXVK_CONFIG=dxgi.syncInterval=1"]}' > "$tmp/merged.json"
run compose --db "$tmp/db.json" --layer "$layer" < "$tmp/merged.json" > "$tmp/out.json"
launch='DXVK_CONFIG=\"dxgi.syncInterval=1;dxgi.maxFrameRate=144;d3d9.maxFrameRate=144\" VKD3D_FRAME_RATE=144 MANGOHUD=1 MANGOHUD_CONFIG=fps_only %command%'
expect_line "  \"launch\": \"$launch\"," "$tmp/out.json"
tr -d ' \n' < "$tmp/out.json" | grep -qF '"injected":["DXVK_CONFIG+=dxgi.maxFrameRate=144","DXVK_CONFIG+=d3d9.maxFrameRate=144","VKD3D_FRAME_RATE=144","MANGOHUD=1","MANGOHUD_CONFIG=fps_only"]' \
    || fail "merged injected tokens"
run parse --db "$tmp/db.json" \
    --injected '["DXVK_CONFIG+=dxgi.maxFrameRate=144", "DXVK_CONFIG+=d3d9.maxFrameRate=144", "VKD3D_FRAME_RATE=144", "MANGOHUD=1", "MANGOHUD_CONFIG=fps_only"]' \
    'DXVK_CONFIG="dxgi.syncInterval=1;dxgi.maxFrameRate=144;d3d9.maxFrameRate=144" VKD3D_FRAME_RATE=144 MANGOHUD=1 MANGOHUD_CONFIG=fps_only %command%' > "$tmp/back.json"
tr -d ' \n' < "$tmp/back.json" | grep -qF '{"options":[],"extra_pre":["DXVK_CONFIG=dxgi.syncInterval=1"],"extra_post":[],"gamescope":null,"values":{},"passthrough":null}' \
    || { cat "$tmp/back.json"; fail "merged piece not taken back out"; }

# Native switches and the shipped database.
echo '{"options": ["gamemode", "mangohud", "dx11_mode"]}' | run compose --native '["mangohud"]' > "$tmp/out.json"
expect_line '  "launch": "gamemoderun %command% -dx11",' "$tmp/out.json"
tr -d ' \n' < "$tmp/out.json" | grep -qF '"native":["mangohud"]' || fail "native switch"
run parse 'MESA_SHADER_CACHE_MAX_SIZE=10G gamemoderun %command% -dx11 -x 0 -y 0' > "$tmp/out.json"
tr -d ' \n' < "$tmp/out.json" | grep -qF '"options":["mesa_shader_cache_10g","gamemode","dx11_mode"],"extra_pre":[],"extra_post":["-x","0","-y","0"]' \
    || { cat "$tmp/out.json"; fail "shipped database"; }

# Usage errors exit with 2, failures with 1 and one line.
set +e
run parse > /dev/null 2>&1; [ $? -eq 2 ] || fail "parse without a string"
echo 'not json' | run compose > /dev/null 2> "$tmp/err"; status=$?
set -e
[ "$status" -eq 1 ] || fail "compose with bad input exits $status"
expect_line "kestrunectl: The game state is not valid JSON." "$tmp/err"

# Global features are stored in the data folder's settings file.
run global > "$tmp/out.json"
expect_line '    "frame_limit": "off",' "$tmp/out.json"
run global frame_limit '"60"' > "$tmp/out.json"
expect_line '      "DXVK_CONFIG": "dxgi.maxFrameRate=60;d3d9.maxFrameRate=60",' "$tmp/out.json"
expect_line '    "60 FPS cap"' "$tmp/out.json"
grep -qF '"frame_limit": "60"' "$KESTRUNE_DATA_DIR/settings.json" || fail "choice not stored"
[ ! -e "$KESTRUNE_DATA_DIR/settings.tmp" ] || fail "temporary file left behind"
run global low_latency true > /dev/null
run global frame_limit > "$tmp/out.json"
expect_line '  "choice": "60",' "$tmp/out.json"
set +e
run global frame_limit '"sometimes"' > /dev/null 2>&1; [ $? -eq 1 ] || fail "bad choice accepted"
run global warp_drive on > /dev/null 2>&1; [ $? -eq 2 ] || fail "unknown feature accepted"
run global low_latency '"yes"' > /dev/null 2>&1; [ $? -eq 1 ] || fail "a toggle took text"
set -e
grep -qF '"low_latency": true' "$KESTRUNE_DATA_DIR/settings.json" || fail "toggle not stored"
echo OK
