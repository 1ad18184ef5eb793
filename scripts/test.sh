#!/usr/bin/env bash
# Builds rot3d with its tests and benchmarks and runs every test: once in a
# normal build; then the libraries, both programs and the unit tests with
# Clang; then the README's install build, for its warnings; then the tests
# that need no window system plus the random walk through the window once
# more under AddressSanitizer and UndefinedBehaviorSanitizer, failing on any
# report.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh

# xvfb, xdotool, xclip and imagemagick drive the end-to-end tests under a real
# X server, openbox frames the window in one of them; desktop-file-utils and appstream validate the desktop files,
# lintian the Debian package, x11-utils reads the window's icon, and man-db
# with groff-base formats the manual pages; clang is the second compiler.
ensure_packages "${BUILD_PACKAGES[@]}" clang xvfb xauth xdotool xclip imagemagick desktop-file-utils appstream \
    lintian x11-utils man-db groff-base openbox

export QT_QPA_PLATFORM=offscreen

build_into build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DROT3D_WARNINGS_AS_ERRORS=ON
(cd build && ctest --output-on-failure --no-tests=error --timeout 600 -j "$(nproc)")

# rot3d must build with Clang as well as GCC, and Clang turns down code that
# GCC takes (Clang 14 cannot capture a structured binding in a lambda) and
# warns where GCC does not. To keep the run short, only the libraries, both
# programs and the unit tests are built with it, and only those tests and the
# window program's command line run.
build_into build-clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo -DROT3D_WARNINGS_AS_ERRORS=ON \
    -DROT3D_BUILD_BENCH=OFF -DROT3D_BUILD_GUI_TESTS=OFF -DROT3D_E2E_TESTS=OFF -- rot3d rot3d-render rot3d_tests
(cd build-clang && ctest --output-on-failure --timeout 600 -j "$(nproc)" --no-tests=error -L '^(unit|app)$')

# The README's install build (Release, without tests) must build without a
# warning too: GCC 12 at -O3 warns where it does not at -O2.
build_into build-release -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DROT3D_BUILD_BENCH=OFF \
    -DROT3D_WARNINGS_AS_ERRORS=ON

# The sanitizer pass builds only the test programs it runs; rot3d-render reads
# files from outside, so its tests run here too.
san_flags="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
build_into build-sanitize -DCMAKE_BUILD_TYPE=Debug -DROT3D_BUILD_BENCH=OFF -DROT3D_E2E_TESTS=OFF \
    -DCMAKE_CXX_FLAGS="$san_flags" -DCMAKE_EXE_LINKER_FLAGS="$san_flags" -- rot3d_tests rot3d_gui_tests rot3d_cli_tests
export ASAN_OPTIONS="abort_on_error=1:detect_leaks=1"
export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
(cd build-sanitize && ctest --output-on-failure --timeout 900 -j "$(nproc)" --no-tests=error -L '^(unit|walk|cli)$')
