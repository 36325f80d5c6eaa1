#!/usr/bin/env bash
# Kestrune beside what a user would use instead, timed in the same run on the same files:
#
#   kestrunectl vdf-to-json of a 5.1 MB localconfig.vdf (10,000 apps)
#       against python3-vdf: vdf.load + json.dump of the same file;
#   kestrune --selftest on a home with 3,000 Steam games, 300 shortcuts, 300 Heroic and
#       300 Lutris games against bench/scan.py, a minimal Python scan of the same files.
#
#   bench/compare.sh [RUNS]          (default 7 runs of each, medians printed)
#
# The two commands of a pair run in turn (ours, theirs, ours, ...), so a machine that slows
# down during the run slows both. Each timed run starts after a pause of $KESTRUNE_BENCH_SETTLE
# seconds (default 1.5): a virtual machine whose host throttles it after a burst of work (as
# the build machines here do) otherwise runs whichever command comes right after a long one
# at half speed. Not part of ./test: timings are no test. Builds the programs into
# $KESTRUNE_BENCH_BUILD (default build-bench, configured with the benchmarks) and installs the
# Debian packages it needs the way ./test does.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
RUNS="${1:-7}"
BUILD="${KESTRUNE_BENCH_BUILD:-$ROOT/build-bench}"
# Debian's own Python, where python3-vdf and python3-yaml are installed.
PYTHON=/usr/bin/python3

EXTRA_PACKAGES=(python3-vdf python3-yaml)
source "$ROOT/scripts/setup.sh"
install_packages

if [ ! -f "$BUILD/build.ninja" ]; then
    cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTRUNE_BENCH=ON
fi
cmake --build "$BUILD" -j "$(nproc)" --target kestrune kestrunectl kestrune_bench_inputs kestrune_data

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$BUILD/kestrune_bench_inputs" localconfig "$work/localconfig.vdf"
"$BUILD/kestrune_bench_inputs" home "$work/big"

cat > "$work/vdf_json.py" <<'EOF'
import json, sys, vdf
with open(sys.argv[1], encoding="utf-8", errors="replace") as f:
    tree = vdf.load(f)
json.dump(tree, sys.stdout, indent=2, ensure_ascii=False)
sys.stdout.write("\n")
EOF

home="$work/big/home"
export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
    XDG_STATE_HOME="$home/.local/state" XDG_CACHE_HOME="$home/.cache" \
    KESTRUNE_DATA_DIR="$work/big/data" KESTRUNE_NO_UPDATE_CHECK=1

# Both sides must have done the work: the same number of games, JSON that parses.
"$BUILD/kestrune" --selftest 2>/dev/null | grep -q "games: 3900 " || { echo "kestrune --selftest did not list 3900 games"; exit 1; }
"$PYTHON" "$ROOT/bench/scan.py" | grep -qx "games: 3900" || { echo "scan.py did not list 3900 games"; exit 1; }
"$BUILD/kestrunectl" vdf-to-json "$work/localconfig.vdf" | "$PYTHON" -c 'import json,sys; json.load(sys.stdin)'

"$PYTHON" - "$RUNS" "$work" "$BUILD" "$ROOT" "$PYTHON" "${KESTRUNE_BENCH_SETTLE:-1.5}" <<'EOF'
import statistics, subprocess, sys, time

runs, work, build, root, python = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5]
settle = float(sys.argv[6])

def seconds(command):
    time.sleep(settle)
    with open("/dev/null", "wb") as sink:
        start = time.perf_counter()
        subprocess.run(command, stdout=sink, stderr=sink, check=True)
        return time.perf_counter() - start

def pair(title, ours, theirs, target):
    seconds(ours), seconds(theirs)  # warm the page cache
    mine, yours, ratios = [], [], []
    for _ in range(runs):
        a, b = seconds(ours), seconds(theirs)
        mine.append(a), yours.append(b), ratios.append(a / b)
    ratio = statistics.median(ratios)
    print(f"{title}\n  ours   median {statistics.median(mine):.4f} s  (min {min(mine):.4f}, max {max(mine):.4f})\n"
          f"  theirs median {statistics.median(yours):.4f} s  (min {min(yours):.4f}, max {max(yours):.4f})\n"
          f"  ratio  median {ratio:.4f} = 1/{1 / ratio:.1f}  (target at most 1/{target}: {'met' if ratio <= 1 / target else 'NOT met'})")

pair("vdf-to-json of a 5.1 MB localconfig.vdf (10,000 apps) vs python3-vdf load + json.dump",
     [f"{build}/kestrunectl", "vdf-to-json", f"{work}/localconfig.vdf"],
     [python, f"{work}/vdf_json.py", f"{work}/localconfig.vdf"], 30)
pair("kestrune --selftest on 3,000 Steam + 300 shortcuts + 300 Heroic + 300 Lutris games vs bench/scan.py",
     [f"{build}/kestrune", "--selftest"], [python, f"{root}/bench/scan.py"], 4)
EOF
