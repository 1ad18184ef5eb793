#!/usr/bin/env bash
# Installs the library from build tree $1 into a temporary prefix, then
# configures, builds and runs tests/consumer against it, as another project
# would: find_package(rot3d) and rot3d::iRotate.
set -euo pipefail
build=$1
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --install "$build" --prefix "$work/prefix" --component Development >"$work/install.log" \
    || { cat "$work/install.log"; exit 1; }
test -f "$work/prefix/include/rot3d/iRotate/iRotate.h"
cmake -S "$here" -B "$work/build" -G Ninja -DCMAKE_PREFIX_PATH="$work/prefix" >"$work/configure.log" \
    || { cat "$work/configure.log"; exit 1; }
cmake --build "$work/build" >"$work/build.log" || { cat "$work/build.log"; exit 1; }
"$work/build/consumer"
echo "consumer built and ran against $work/prefix"
