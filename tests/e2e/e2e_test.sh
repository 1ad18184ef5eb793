#!/usr/bin/env bash
# End-to-end test of the built program as a user drives it: on a private Xvfb
# display, real X input (xdotool) drags a selection over the left view and
# moves three sliders with the arrow keys; screenshots (ImageMagick's import)
# must then show, pixel for pixel, the views that rot3d_expect_views draws
# through the same bitmaps, canvas and renderer. Then, on the screen's far
# side, a selection too wide to render: each action that fails opens one error
# box, pressing and holding a slider's track too, and once the boxes are
# dismissed the first session, played again, gives the same views.
#
#   tests/e2e/e2e_test.sh build/app/rot3d build/tests/rot3d_expect_views
#
# Exit 0: passed; 1: failed (the screenshots, crops and expected views are
# left in $E2E_ARTIFACTS, by default ./e2e-artifacts); 77: a tool is missing.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/e2e/xsession.sh
source "$here/xsession.sh"

if [ $# -ne 2 ]; then
    echo "usage: $0 ROT3D_PROGRAM ROT3D_EXPECT_VIEWS" >&2
    exit 2
fi
program=$1
expect=$2
artifacts=${E2E_ARTIFACTS:-$PWD/e2e-artifacts}
xs_require_tools

trap 'xs_stop; [ -n "${XS_DIR:-}" ] && rm -rf "$XS_DIR"' EXIT

# The session: a drag from (30, 40) to (180, 200) in the left view, then
# Right 30 times on TrackX (which has the focus: first in tab order), Tab,
# Left 20 times on TrackY, Tab, Up 15 times on TrackZ. A slider's arrow keys
# step by its line size, 1; Right and Up add, Left subtracts. TrackV keeps -500.
selection=(30 40 180 200)
angles=(30 -20 15)
depth=-500

# Wide enough to drag a selection whose turned copy no bitmap row can hold.
XS_SCREEN=12000x800x24
xs_start_xvfb
"$expect" release "$XS_DIR/release-left.ppm" "$XS_DIR/release-right.ppm" "${selection[@]}"
"$expect" redraw "$XS_DIR/redraw-left.ppm" "$XS_DIR/redraw-right.ppm" "${selection[@]}" "${angles[@]}" "$depth"
convert -size "${XS_VIEW}x${XS_VIEW}" xc:white -depth 8 "$XS_DIR/white.ppm"

failed=0
fail() {
    echo "FAIL: $*" >&2
    failed=1
}

# Both views as expected? Sets views_report to the differing pixel counts.
views_match() {
    local stage=$1 left=$2 right=$3
    xs_screenshot "$XS_DIR/$stage-shot.png" || return 1
    xs_crop_view "$XS_DIR/$stage-shot.png" "$XS_LEFT_X" "$XS_LEFT_Y" "$XS_DIR/$stage-left-shown.png"
    xs_crop_view "$XS_DIR/$stage-shot.png" "$XS_RIGHT_X" "$XS_RIGHT_Y" "$XS_DIR/$stage-right-shown.png"
    local dl dr
    dl=$(xs_diff_count "$left" "$XS_DIR/$stage-left-shown.png")
    dr=$(xs_diff_count "$right" "$XS_DIR/$stage-right-shown.png")
    views_report="left view: $dl pixels differ, right view: $dr pixels differ"
    [ "$dl" = 0 ] && [ "$dr" = 0 ]
}

# The program works on its own time: take screenshots until both views are
# as expected, for at most about 30 seconds.
expect_views() {
    local stage=$1 i
    for ((i = 0; i < 30; i++)); do
        views_match "$@" && { echo "ok: $stage"; return 0; }
        sleep 0.25
    done
    fail "$stage: $views_report"
    mkdir -p "$artifacts"
    cp "$XS_DIR/$stage"-* "$2" "$3" "$artifacts/" 2>/dev/null || true
    for side in left right; do
        compare "$XS_DIR/$stage-$side-shown.png" \
            "$([ $side = left ] && echo "$2" || echo "$3")" "$artifacts/$stage-$side-diff.png" 2>/dev/null || true
    done
    echo "      screenshots, crops, expected views and differences in $artifacts" >&2
    return 1
}

xs_start_program "$program"
xs_wait_window
echo "window $XS_WID at $XS_WIN_X,$XS_WIN_Y, ${XS_WIN_W}x$XS_WIN_H on $DISPLAY"
if [ "$XS_WIN_W" != 650 ] || [ "$XS_WIN_H" != 266 ]; then
    fail "the window is ${XS_WIN_W}x$XS_WIN_H, not 650x266"
fi

# Before any input both views are white.
expect_views start "$XS_DIR/white.ppm" "$XS_DIR/white.ppm" || true

# The release, with the angles already at 0, redraws once: the picture with
# the selection in the drag's hatch, made blue by the redraw; the right view
# the selection's unturned copy.
xs_drag_left "${selection[@]}" 6
expect_views release "$XS_DIR/release-left.ppm" "$XS_DIR/release-right.ppm" || true

# From TrackX (which has the focus) set the three angles with the arrow keys.
set_angles() {
    xs_key_times Right "${angles[0]}"
    xdotool key Tab
    xs_key_times Left $((-angles[1]))
    xdotool key Tab
    xs_key_times Up "${angles[2]}"
}
set_angles
expect_views redraw "$XS_DIR/redraw-left.ppm" "$XS_DIR/redraw-right.ppm" || true

# The error boxes (captioned like the window) that are open now.
error_boxes() {
    xdotool search --onlyvisible --name '^rot3d$' 2>/dev/null | grep -vx "$XS_WID" || true
}
box_count() { error_boxes | grep -c . || true; }
# Both are called through xs_poll.
# shellcheck disable=SC2317
boxes_open() { [ "$(box_count)" -ge "$1" ]; }
# shellcheck disable=SC2317
boxes_closed() { [ "$(box_count)" = 0 ]; }
# Closes the box that is open with Return and gives the window the focus back.
dismiss_box() {
    local box
    box=$(error_boxes | head -n 1)
    [ -n "$box" ] || return 0
    xdotool windowfocus --sync "$box"
    xdotool key Return
    xs_poll 50 boxes_closed || true
    xdotool windowfocus --sync "$XS_WID"
}
# Nothing more may open for a while: longer than the slider waits before it
# repeats a page (0.5 s).
expect_boxes() {
    local stage=$1 want=$2
    sleep 1.5
    local n
    n=$(box_count)
    if [ "$n" = "$want" ]; then echo "ok: $stage: $want error box(es)"; else fail "$stage: $n error boxes, expected $want"; fi
}

# A selection dragged to x = 11,990 on the screen: releasing it sets the three
# angles back to 0, and the first redraw fails ("Range check error.").
xs_drag_left "${selection[0]}" "${selection[1]}" $((11990 - XS_WIN_X - XS_LEFT_X)) 100 4
xs_poll 100 boxes_open 1 || true
expect_boxes "wide selection released" 1
dismiss_box
# A press held on TrackX's track, away from its thumb: the first page fails.
# Qt would go on paging from its timer while the box holds the release.
xdotool mousemove --sync $((XS_WIN_X + 264 + 115)) $((XS_WIN_Y + 48 + 16))
xdotool mousedown 1
xs_poll 100 boxes_open 1 || true
expect_boxes "press held on a track" 1
xdotool mouseup 1
expect_boxes "press released" 1
dismiss_box
expect_boxes "box dismissed" 0

# Still usable: the first session again (TrackX has the focus after its click).
xs_drag_left "${selection[@]}" 6
set_angles
expect_views redraw-again "$XS_DIR/redraw-left.ppm" "$XS_DIR/redraw-right.ppm" || true

if ! kill -0 "$XS_PROG_PID" 2>/dev/null; then
    fail "the program ended during the session; its output:"
    cat "$XS_DIR/program.log" >&2
fi
exit "$failed"
