#!/usr/bin/env bash
# Builds rot3d and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."

# Said before anything is installed or built: without a display there is
# nothing to show the window on.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    echo "rot3d needs a display and none was found (DISPLAY is not set); to run it on a virtual one: xvfb-run -a $0" >&2
    exit 1
fi

source scripts/lib.sh
ensure_packages "${BUILD_PACKAGES[@]}"
# Same configuration as the test command, so the two share one build.
build_into build -DCMAKE_BUILD_TYPE=RelWithDebInfo -- rot3d
echo "Starting build/app/rot3d"
exec build/app/rot3d
