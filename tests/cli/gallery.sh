# The gallery paints every widget offscreen in each accent set and writes the pictures.
set -euo pipefail
build="$1"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

XDG_CONFIG_HOME="$scratch/config" QT_QPA_PLATFORM=offscreen "$build/kestrune-gallery" "$scratch/out" >/dev/null
for vendor in amd nvidia intel unknown; do
    for kind in gallery list tile logo; do
        file="$scratch/out/$kind-$vendor.png"
        [ -s "$file" ] || { echo "missing $file"; exit 1; }
        [ "$(head -c 8 "$file" | od -An -tx1 | tr -d ' \n')" = "89504e470d0a1a0a" ] || { echo "not a PNG: $file"; exit 1; }
    done
done
[ -s "$scratch/out/icon.png" ] || { echo "missing icon.png"; exit 1; }
[ -f "$scratch/config/kestrune/chevron.svg" ] || { echo "the style sheet did not write its arrow image"; exit 1; }
echo "gallery OK"
