# Two Kestrune processes starting at once on one shipped data folder: one uses the writable
# shipped folder itself, the other seeds its own data folder from it. No start fails, and no
# file of a writability test is left for the seeder to find or copy.
set -euo pipefail
build="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

fail() { echo "FAIL: $*"; exit 1; }

# A copy of the program with its own shipped folder, so the build's is not touched.
app="$work/app"
mkdir -p "$app" "$work/home"
cp "$build/kestrunectl" "$build/libkestrunectl_commands.so" "$app/"
cp -r "$build/data" "$app/data"
export HOME="$work/home" XDG_STATE_HOME="$work/state" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/share"
unset KESTRUNE_DATA_DIR

pairs="${SEEDING_PAIRS:-300}"
failed=0
for i in $(seq 1 "$pairs"); do
    "$app/kestrunectl" global > /dev/null 2> "$work/a.err" &
    a=$!
    KESTRUNE_DATA_DIR="$work/data-$i" "$app/kestrunectl" global > /dev/null 2> "$work/b.err" &
    b=$!
    wait "$a" || { failed=$((failed + 1)); cat "$work/a.err"; }
    wait "$b" || { failed=$((failed + 1)); cat "$work/b.err"; }
    if [ -e "$work/data-$i/.write_test" ] || [ -e "$app/data/.write_test" ]; then fail "a .write_test was left (pair $i)"; fi
    cmp -s "$app/data/launch_options.json" "$work/data-$i/launch_options.json" || fail "pair $i seeded a different database"
done
[ "$failed" -eq 0 ] || fail "$failed of $((pairs * 2)) starts failed"
echo "seeding OK: $pairs pairs"
