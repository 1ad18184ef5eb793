#!/bin/sh
# The window benchmark on a real X server: Xvfb with a 3840 x 2160 screen of
# 24 bits, the window on Qt's xcb platform, keys pressed through XTEST (see
# bench/window_bench.cpp). Arguments go to the benchmark, e.g.
#   bench/window_bench_xvfb.sh build/bench/rot3d_window_bench --benchmark_filter=WindowStep
set -eu
if [ $# -lt 1 ]; then
    echo "usage: $0 path/to/rot3d_window_bench [benchmark options]" >&2
    exit 2
fi
command -v xvfb-run >/dev/null || { echo "xvfb-run not found (Debian: xvfb)" >&2; exit 77; }
exec xvfb-run -a -s "-screen 0 3840x2160x24 -nolisten tcp" env QT_QPA_PLATFORM=xcb "$@"
