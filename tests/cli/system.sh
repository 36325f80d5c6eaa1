# kestrunectl system and monitor as a user runs them, once on this machine as it is and
# once with stand-in desktop tools first on PATH.
set -euo pipefail
build="$1"
ctl="$build/kestrunectl"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

fail() { echo "FAIL: $*"; exit 1; }
has() { grep -qxF -- "$2" <<<"$1" || fail "missing line: $2"; }

out="$("$ctl" system 2>"$work/err")"
for key in gpu gpus resolutions screens refresh_hz tools tool_list lact summary; do
    grep -q "^  \"$key\": " <<<"$out" || fail "no key $key"
done
grep -q '^\[gpu_detect\] ' "$work/err" || fail "no [gpu_detect] line on standard error"
if [ ! -e /sys/class/drm ]; then
    has "$out" '      "1280x720"'
    has "$out" '    "preferred": null,'
fi

# Stand-ins: a desktop with one NVIDIA card known only to lspci, one X11 screen, Steam
# and MangoHud installed. lspci is only asked on a machine with neither a DRM tree nor a
# readable PCI bus folder (lspci reads that folder itself); elsewhere its card is not used.
bin="$work/bin"
mkdir -p "$bin"
cat >"$bin/lspci" <<'EOF'
#!/bin/sh
printf 'Slot:\t01:00.0\nClass:\tVGA compatible controller\nVendor:\tNVIDIA Corporation\nDevice:\tAD104 [GeForce RTX 4070]\n\n'
EOF
cat >"$bin/xrandr" <<'EOF'
#!/bin/sh
printf 'Screen 0: minimum 320 x 200, current 2560 x 1440, maximum 16384 x 16384\n'
printf 'DP-0 connected primary 2560x1440+0+0 (normal left inverted right x axis y axis) 597mm x 336mm\n'
printf '   2560x1440     59.95 + 143.97*\n'
EOF
printf '#!/bin/sh\nexit 0\n' >"$bin/steam"
cp "$bin/steam" "$bin/mangohud"
chmod +x "$bin"/*

out="$(PATH="$bin" HYPRLAND_INSTANCE_SIGNATURE= "$ctl" system 2>"$work/err")"
has "$out" '  "refresh_hz": 144,'
has "$out" '      "name": "DP-0",'
has "$out" '    "steam": true,'
has "$out" '    "mangohud": true,'
has "$out" '    "gamescope": false,'
if [ ! -e /sys/class/drm ] && [ ! -e /sys/bus/pci/devices ]; then
    has "$out" '    "vendor": "nvidia",'
    has "$out" '    "source": "lspci",'
    has "$out" '      "name": "NVIDIA driver tools",'
    has "$(cat "$work/err")" '[gpu_detect] NVIDIA via lspci: AD104 [GeForce RTX 4070]'
fi

# Steam in any flavour counts as installed, as the window counts it, though no `steam` is on
# PATH: a native root, a Flatpak's, a Snap's, or Steam's Flatpak app alone.
rm "$bin/steam"
for flavour in none native flatpak snap flatpak-app; do
    home="$work/home-$flavour"
    mkdir -p "$home"
    case "$flavour" in
        native) mkdir -p "$home/.local/share/Steam/steamapps" ;;
        flatpak) mkdir -p "$home/.var/app/com.valvesoftware.Steam/.local/share/Steam/steamapps" ;;
        snap) mkdir -p "$home/snap/steam/common/.local/share/Steam/steamapps" ;;
        flatpak-app) mkdir -p "$home/.local/share/flatpak/app/com.valvesoftware.Steam/current/active/files" ;;
    esac
    expected=true
    [ "$flavour" = none ] && expected=false
    out="$(env -u XDG_DATA_HOME -u XDG_CONFIG_HOME -u FLATPAK_USER_DIR HOME="$home" FLATPAK_SYSTEM_DIR="$work/no-system-flatpak" \
        PATH="$bin" "$ctl" system 2>/dev/null)"
    grep -qxF -- "    \"steam\": $expected," <<<"$out" || fail "$flavour: steam is not $expected"
done

# Two samples: one JSON object per line, CPU usage only from the second on.
"$ctl" monitor --count 2 --interval 0.3 >"$work/mon" 2>/dev/null
[ "$(wc -l <"$work/mon")" -eq 2 ] || fail "expected two lines"
first="$(sed -n 1p "$work/mon")"
second="$(sed -n 2p "$work/mon")"
[[ "$first" == '{"gpu_name":'* ]] || fail "not a snapshot: $first"
[[ "$first" == *'"cpu_usage":null'* ]] || fail "first sample has CPU usage: $first"
[[ "$second" =~ \"cpu_usage\":[0-9] ]] || fail "second sample without CPU usage: $second"
[[ "$second" =~ \"ram_total\":[0-9] ]] || fail "no memory total: $second"

set +e
"$ctl" monitor --count 0 >/dev/null 2>&1
status=$?
set -e
[ "$status" -eq 2 ] || fail "--count 0 should be a usage error, got $status"
echo "ok"
