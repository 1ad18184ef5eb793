#!/usr/bin/env bash
# Builds rot3d with its tests and benchmarks and runs every test: once in a
# normal build, then the tests that need no window system plus the random walk
# through the window once more under AddressSanitizer and
# UndefinedBehaviorSanitizer, failing on any report.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh

# xvfb, xdotool, xclip and imagemagick drive the end-to-end tests under a real
# X server; desktop-file-utils and appstream validate the desktop files,
# lintian the Debian package, x11-utils reads the window's icon, and man-db
# with groff-base formats the manual pages.
ensure_packages "${BUILD_PACKAGES[@]}" xvfb xauth xdotool xclip imagemagick desktop-file-utils appstream \
    lintian x11-utils man-db groff-base

export QT_QPA_PLATFORM=offscreen

build_into build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DROT3D_WARNINGS_AS_ERRORS=ON
(cd build && ctest --output-on-failure --no-tests=error --timeout 600 -j "$(nproc)")

# The sanitizer pass builds only the test programs it runs; rot3d-render reads
# files from outside, so its tests run here too.
san_flags="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
build_into build-sanitize -DCMAKE_BUILD_TYPE=Debug -DROT3D_BUILD_BENCH=OFF -DROT3D_E2E_TESTS=OFF \
    -DCMAKE_CXX_FLAGS="$san_flags" -DCMAKE_EXE_LINKER_FLAGS="$san_flags" -- rot3d_tests rot3d_gui_tests rot3d_cli_tests
export ASAN_OPTIONS="abort_on_error=1:detect_leaks=1"
export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
(cd build-sanitize && ctest --output-on-failure --timeout 900 -j "$(nproc)" --no-tests=error -L '^(unit|walk|cli)$')
