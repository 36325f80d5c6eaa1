# Shared by ./run and ./test: installs missing Debian packages, configures and builds.
# Sourced, not run; expects $ROOT and the array EXTRA_PACKAGES.

BUILD_DIR="${KESTRUNE_BUILD_DIR:-$ROOT/build}"

PACKAGES=(
    cmake ninja-build g++ pkg-config
    qt6-base-dev qt6-svg-dev libgl-dev
    nlohmann-json3-dev libyaml-cpp-dev libsqlite3-dev libcurl4-openssl-dev zlib1g-dev libarchive-dev libsodium-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    openssl ca-certificates pciutils hwdata fonts-dejavu-core fonts-inter fonts-jetbrains-mono
    python3 python3-yaml strace
    help2man desktop-file-utils appstream
    minisign patchelf file qt6-wayland squashfs-tools libsquashfuse-dev libfuse3-dev fuse3 dpkg-dev lintian
)

missing_packages() {
    local pkg
    for pkg in "$@"; do
        if [ "$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null)" != "install ok installed" ]; then
            printf '%s\n' "$pkg"
        fi
    done
}

install_packages() {
    local missing
    mapfile -t missing < <(missing_packages "${PACKAGES[@]}" "${EXTRA_PACKAGES[@]}")
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "$(id -u)" -ne 0 ]; then
        echo "These Debian packages are missing. Install them, then run this again:"
        echo "sudo apt-get install ${missing[*]}"
        exit 1
    fi
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    if ! apt-get install -y -q "${missing[@]}"; then
        apt-get update -q && apt-get install -y -q "${missing[@]}"
    fi
}

# KESTRUNE_UNITY=ON or OFF chooses whether the build compiles each folder's sources as one
# batch (cmake/batches.cmake): quicker from clean, slower after an edit. CI sets it; unset, a
# new build folder compiles file by file and an existing one keeps what it has.
build_project() {
    local unity=()
    [ -n "${KESTRUNE_UNITY:-}" ] && unity=("-DKESTRUNE_UNITY=$KESTRUNE_UNITY")
    if [ ! -f "$BUILD_DIR/build.ninja" ]; then
        cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${unity[@]}"
    elif [ ${#unity[@]} -gt 0 ] && ! grep -qx "KESTRUNE_UNITY:BOOL=$KESTRUNE_UNITY" "$BUILD_DIR/CMakeCache.txt"; then
        cmake "$BUILD_DIR" "${unity[@]}"
    fi
    cmake --build "$BUILD_DIR" -j "$(nproc)"
}
