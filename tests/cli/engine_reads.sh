# parse, compose and global without a choice through kestrunectl write nothing: a state whose
# launch names Kestrune's CAS file and Proton log folder, with the global sharpening on, leaves
# every file and folder under the temporary home as it was. The first run seeds the data
# folder, so the tree is taken after it.
set -euo pipefail
build="$1"
ctl="$build/kestrunectl"
tmp="$(mktemp -d)"      # the home and data folder, compared before and after
scratch="$(mktemp -d)"  # the outputs, outside it
trap 'rm -rf "$tmp" "$scratch"' EXIT
export HOME="$tmp/home" XDG_CONFIG_HOME="$tmp/config" XDG_STATE_HOME="$tmp/state" XDG_DATA_HOME="$tmp/share"
export KESTRUNE_DATA_DIR="$tmp/data"
mkdir -p "$HOME/.local/share/vulkan/implicit_layer.d" "$tmp/bin"
# vkBasalt as kestrunectl looks for it, so the global sharpening is available.
echo '{}' > "$HOME/.local/share/vulkan/implicit_layer.d/vkBasalt.json"
run() { PATH="$tmp/bin" "$ctl" "$@"; }
fail() { echo "FAIL: $*"; exit 1; }
# Every entry with its kind, and every file's bytes and modification time.
tree() {
    (cd "$tmp" && find . -printf '%y %p %T@\n' | LC_ALL=C sort)
    (cd "$tmp" && find . -type f -exec sha256sum {} + | LC_ALL=C sort -k2)
}

echo '{"options": ["proton_log"], "values": {"sharpness": 35}}' > "$scratch/state.json"
run global sharpening '"light"' > /dev/null
run compose < "$scratch/state.json" > "$scratch/out"
grep -qF "kestrune-cas-35.conf" "$scratch/out" || { cat "$scratch/out"; fail "compose names no CAS file"; }
grep -qF "PROTON_LOG_DIR=$tmp/state/kestrune/proton-logs" "$scratch/out" || { cat "$scratch/out"; fail "compose names no log folder"; }

tree > "$scratch/tree.before"
check() {
    tree > "$scratch/tree.after"
    diff -u "$scratch/tree.before" "$scratch/tree.after" || fail "$* wrote something"
}
run compose < "$scratch/state.json" > "$scratch/out"; check compose
run compose --layer '{"env": {"ENABLE_VKBASALT": "1", "VKBASALT_CONFIG_FILE": "'"$tmp/config/kestrune/vkbasalt-light.conf"'"}}' \
    < "$scratch/state.json" > "$scratch/out"; check compose with a layer
launch="$(sed -n 's/^  "launch": "\(.*\)",$/\1/p' "$scratch/out")"
[ -n "$launch" ] || fail "no launch string"
run parse "$launch" > "$scratch/out"; check parse
tr -d ' \n' < "$scratch/out" | grep -qF '"sharpness":35' || { cat "$scratch/out"; fail "parse did not read the sharpness"; }
run global > "$scratch/out"; check global
grep -qF "$tmp/config/kestrune/vkbasalt-light.conf" "$scratch/out" || { cat "$scratch/out"; fail "the layer names no vkBasalt file"; }
run global sharpening > /dev/null; check global sharpening
[ ! -e "$tmp/config/kestrune" ] || fail "the configuration folder was created"
[ ! -e "$tmp/state/kestrune/proton-logs" ] || fail "the log folder was created"
echo OK
