# Shared by run.sh and test.sh: installs missing Debian packages and builds.
# shellcheck shell=bash

# apt-get waits this long (seconds) for a package manager lock that someone
# else holds, e.g. unattended upgrades on a freshly booted machine.
APT_LOCK_WAIT=900

# Installs the given Debian packages that are not installed yet (through sudo
# when not root). Does nothing, quickly, when all are present.
ensure_packages() {
    local missing=()
    local pkg
    for pkg in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$pkg")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        sudo=(sudo)
    fi
    echo "Installing: ${missing[*]}"
    local apt=("${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -q -o DPkg::Lock::Timeout="$APT_LOCK_WAIT")
    quietly "${apt[@]}" update
    quietly "${apt[@]}" install -y --no-install-recommends "${missing[@]}"
}

# Runs a command with its output kept aside; shows it only when it fails.
quietly() {
    local log
    log=$(mktemp)
    if "$@" >"$log" 2>&1; then
        rm -f "$log"
        return 0
    fi
    local status=$?
    cat "$log" >&2
    rm -f "$log"
    echo "failed ($status): $*" >&2
    return "$status"
}

# What building the program needs; qt6-image-formats-plugins gives Qt its
# WebP and TIFF readers and writers, which the tests use. pybind11-dev,
# python3-dev and python3-numpy build the Python module rot3d for the
# system's Python, python3-pytest runs its tests.
BUILD_PACKAGES=(build-essential cmake ninja-build pkg-config qt6-base-dev qt6-qpa-plugins
                qt6-image-formats-plugins libgl-dev libgtest-dev libbenchmark-dev
                libjpeg-dev zlib1g-dev pybind11-dev python3-dev python3-numpy python3-pytest)

# Configures directory $1 with the cmake arguments that follow, up to "--";
# then builds the targets after "--" (everything when none are named). Quiet
# unless something fails.
build_into() {
    local dir=$1
    shift
    local args=() targets=()
    while [ $# -gt 0 ] && [ "$1" != "--" ]; do
        args+=("$1")
        shift
    done
    [ $# -gt 0 ] && shift
    targets=("$@")
    echo "Building in $dir"
    quietly cmake -S . -B "$dir" -G Ninja "${args[@]}"
    if [ ${#targets[@]} -gt 0 ]; then
        quietly cmake --build "$dir" --parallel "$(nproc)" --target "${targets[@]}"
    else
        quietly cmake --build "$dir" --parallel "$(nproc)"
    fi
}
