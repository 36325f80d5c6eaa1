# The self-test as a packaged build runs it: through the launcher, in a clean home.
set -euo pipefail
build="$1"
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT

line="$(HOME="$home" "$build/kestrune" somearg --selftest --other 2>/dev/null | tail -n 1)"
echo "$line"
pattern='^selftest OK — data: .+  gpu: .+  games: 0 \(no launcher\)  profiles: [0-9]+  ram: [0-9]+ MiB$'
[[ "$line" =~ $pattern ]] || { echo "unexpected self-test line: $line"; exit 1; }

# A library the program needs that is missing is named, never a crash.
fake="$(mktemp -d)"
trap 'rm -rf "$home" "$fake"' EXIT
cp "$build/kestrune" "$fake/"
cp "$build/tests/libmissing_dependency_probe.so" "$fake/libkestrune_program.so"
set +e
message="$("$fake/kestrune" 2>&1 >/dev/null)"
status=$?
set -e
echo "$message"
[ "$status" -ne 0 ] || { echo "expected a non-zero exit status"; exit 1; }
[[ "$message" == "Missing dependency: libkestrune_fake_dependency.so"* ]] || { echo "unexpected message"; exit 1; }

# The self-test runs without the GUI toolkit but still proves the window library loads: with
# that library unloadable it fails and says so.
cp "$build/libkestrune_selftest.so" "$fake/"
set +e
message="$(HOME="$home" "$fake/kestrune" --selftest 2>&1 >/dev/null)"
status=$?
set -e
echo "$message"
[ "$status" -ne 0 ] || { echo "expected a non-zero exit status from the self-test"; exit 1; }
[[ "$message" == "selftest failed: Missing components: main window ("*"libkestrune_fake_dependency.so"* ]] \
    || { echo "unexpected self-test failure message"; exit 1; }

# The other on-demand components are checked in the self-test's child process: one it finds
# missing is named, and a child that crashes fails the self-test instead of passing it.
cp "$build/tests/libcomponent_probe.so" "$fake/libkestrune_program.so"
for probe in missing crash; do
    set +e
    message="$(HOME="$home" KESTRUNE_PROBE="$probe" "$fake/kestrune" --selftest 2>&1 >/dev/null)"
    status=$?
    set -e
    echo "$message"
    [ "$status" -ne 0 ] || { echo "expected a non-zero exit status with the $probe probe"; exit 1; }
    case "$probe" in
        missing) expected="selftest failed: Missing components: HTTPS client with TLS." ;;
        crash) expected="selftest failed: Missing components: on-demand components (their check ended with signal 11)." ;;
    esac
    [ "$message" == "$expected" ] || { echo "unexpected self-test failure message with the $probe probe"; exit 1; }
done

# A report cut short never reads as "nothing missing", even where the child's exit status
# cannot be collected (SIGCHLD ignored, as some launchers leave it).
set +e
message="$(HOME="$home" KESTRUNE_PROBE=crash bash -c 'trap "" CHLD; exec "$0" --selftest' "$fake/kestrune" 2>&1 >/dev/null)"
status=$?
set -e
echo "$message"
[ "$status" -ne 0 ] || { echo "expected a non-zero exit status with SIGCHLD ignored"; exit 1; }
[ "$message" == "selftest failed: Missing components: on-demand components (their check could not report)." ] \
    || { echo "unexpected self-test failure message with SIGCHLD ignored"; exit 1; }
