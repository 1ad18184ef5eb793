#!/usr/bin/env bash
# End-to-end test of the window that grows, under Xvfb with real X requests:
# at a scale factor of 2 on a 1280 x 800 screen the whole window lies on the
# screen and both views show a picture of one-pixel stripes pixel for pixel
# (drawn at device pixels, not scaled up); at scale 1 a picture opens the
# window roomy, and the window system's resize (xdotool windowsize) grows it
# further, the left view then showing at 1:1 a picture that the designed
# 250-pixel view had to scale down.
#
#   tests/e2e/grow_test.sh build/app/rot3d
#
# Exit 0: passed; 1: failed; 77: a tool is missing.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/e2e/xsession.sh
source "$here/xsession.sh"

if [ $# -ne 1 ]; then
    echo "usage: $0 ROT3D_PROGRAM" >&2
    exit 2
fi
program=$1
xs_require_tools
trap 'xs_stop; [ -n "${XS_DIR:-}" ] && rm -rf "$XS_DIR"' EXIT
XS_SCREEN=1280x800x24
xs_start_xvfb

failed=0
fail() {
    echo "FAIL: $*" >&2
    failed=1
}

# Stripes one pixel wide: any scaling of the view shows as grey or as
# two-pixel stripes.
convert -size 200x150 pattern:vertical2 -colorspace gray -depth 8 "$XS_DIR/small.png"
convert -size 400x300 pattern:vertical2 -colorspace gray -depth 8 "$XS_DIR/large.png"
# Inside the blue outline the left view draws around a whole selection.
convert "$XS_DIR/small.png" -crop 198x148+1+1 +repage "$XS_DIR/small-inside.png"
convert "$XS_DIR/large.png" -crop 398x298+1+1 +repage "$XS_DIR/large-inside.png"

# Pixels of the screenshot $1 at ($3, $4) of the size of picture $2 that
# differ from it.
differ_at() {
    local size
    size=$(identify -format '%wx%h' "$2")
    convert "$1" -crop "$size+$3+$4" +repage -colorspace gray -depth 8 "$XS_DIR/crop.png"
    xs_diff_count "$XS_DIR/crop.png" "$2"
}

# Polls until the region matches, for about 30 seconds; sets diff.
region_matches() {
    xs_screenshot "$XS_DIR/shot.png" || return 1
    diff=$(differ_at "$XS_DIR/shot.png" "$@")
    [ "$diff" = 0 ]
}

# ---- scale factor 2 on a 1280 x 800 screen
env -u QT_SCREEN_SCALE_FACTORS QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR=2 "$program" "$XS_DIR/small.png" \
    >"$XS_DIR/program.log" 2>&1 &
XS_PROG_PID=$!
XS_TITLE='^rot3d - small\.png$'
xs_wait_window
echo "scale 2: window at $XS_WIN_X,$XS_WIN_Y, ${XS_WIN_W}x$XS_WIN_H"
if [ "$XS_WIN_X" -lt 0 ] || [ "$XS_WIN_Y" -lt 0 ] || [ $((XS_WIN_X + XS_WIN_W)) -gt 1280 ] ||
    [ $((XS_WIN_Y + XS_WIN_H)) -gt 800 ]; then
    fail "scale 2: the window reaches off the 1280x800 screen"
fi
# The layout at the window's size in its own (logical) pixels: narrower than
# designed, so the views share the shortfall and the sliders' column stays.
extra=$((XS_WIN_W / 2 - 650))
[ "$extra" -lt 0 ] || extra=0
left_w=$((250 + extra - extra / 2))
right_x=$((8 + left_w + 6 + 121 + 7))
if xs_poll 100 region_matches "$XS_DIR/small-inside.png" $((XS_WIN_X + 17)) $((XS_WIN_Y + 17)); then
    echo "ok: scale 2: the left view shows the picture at device pixels"
else
    fail "scale 2: left view: $diff pixels differ"
fi
# The right view is rendered off the GUI thread and may appear later.
if xs_poll 100 region_matches "$XS_DIR/small.png" $((XS_WIN_X + 2 * right_x)) $((XS_WIN_Y + 16)); then
    echo "ok: scale 2: the right view shows the picture at device pixels"
else
    fail "scale 2: right view: $diff pixels differ"
fi
stop_program() {
    kill "$XS_PROG_PID" 2>/dev/null || true
    wait "$XS_PROG_PID" 2>/dev/null || true
}
stop_program

# ---- opened into the window as designed, then the window system's resize, scale 1
xs_start_program "$program" "$XS_DIR/large.png"
XS_TITLE='^rot3d - large\.png$'
xs_wait_window
# The picture makes the designed window roomy: four fifths of the screen.
if [ "$XS_WIN_W" = 1024 ] && [ "$XS_WIN_H" = 640 ]; then
    echo "ok: opened: the window is roomy"
else
    fail "the window starts at ${XS_WIN_W}x$XS_WIN_H, not 1024x640"
fi
# Larger, its left view shows the 400 x 300 picture 1:1, which the designed
# 250-pixel view scaled down.
xdotool windowsize "$XS_WID" 1200 600
resized() {
    xs_wait_window >/dev/null 2>&1 && [ "$XS_WIN_W" = 1200 ] && [ "$XS_WIN_H" = 600 ]
}
xs_poll 100 resized || fail "the window did not take the size 1200x600 (${XS_WIN_W}x$XS_WIN_H)"
if xs_poll 100 region_matches "$XS_DIR/large-inside.png" $((XS_WIN_X + 9)) $((XS_WIN_Y + 9)); then
    echo "ok: resized: the left view shows the picture 1:1"
else
    fail "resized: left view: $diff pixels differ"
fi
if ! kill -0 "$XS_PROG_PID" 2>/dev/null; then
    fail "the program ended during the session; its output:"
    cat "$XS_DIR/program.log" >&2
fi
exit "$failed"
