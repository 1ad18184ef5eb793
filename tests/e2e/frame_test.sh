#!/usr/bin/env bash
# End-to-end test under a window manager that frames windows (openbox, on
# Xvfb): at a scale factor of 2 on a 1280 x 800 screen the window is as wide
# as the screen before the manager frames it; once framed, the whole frame
# lies on the screen. Maximised and back, the window has its size again.
#
#   tests/e2e/frame_test.sh build/app/rot3d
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
for tool in openbox xprop; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "SKIP: $tool is not installed (Debian packages: openbox x11-utils)"
        exit 77
    fi
done
wm_pid=
trap '[ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null; xs_stop; [ -n "${XS_DIR:-}" ] && rm -rf "$XS_DIR"' EXIT
XS_SCREEN=1280x800x24
xs_start_xvfb
openbox >"$XS_DIR/openbox.log" 2>&1 &
wm_pid=$!
# The manager is running once it has claimed the screen.
wm_ready() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
if ! xs_poll 100 wm_ready; then
    echo "FAIL: openbox did not start" >&2
    cat "$XS_DIR/openbox.log" >&2
    exit 1
fi

convert -size 200x150 gradient: "$XS_DIR/small.png"
env -u QT_SCREEN_SCALE_FACTORS QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR=2 "$program" "$XS_DIR/small.png" \
    >"$XS_DIR/program.log" 2>&1 &
XS_PROG_PID=$!
XS_TITLE='^rot3d - small\.png$'
xs_wait_window

# Window $1 as the server places it (xwininfo; xdotool's position counts
# the frame in once more) in x, y, w and h, and its frame's extents (left,
# right, top, bottom) in fl, fr, ft and fb; false while it has no frame.
framed_geometry() {
    local extents info
    extents=$(xprop -id "$1" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.*= //p' | tr -d ' ')
    [ -n "$extents" ] || return 1
    IFS=, read -r fl fr ft fb <<<"$extents"
    info=$(xwininfo -id "$1")
    x=$(awk '/Absolute upper-left X/ {print $4}' <<<"$info")
    y=$(awk '/Absolute upper-left Y/ {print $4}' <<<"$info")
    w=$(awk '/Width:/ {print $2}' <<<"$info")
    h=$(awk '/Height:/ {print $2}' <<<"$info")
}
# Whether window $1's whole frame (said in $frame) lies on the screen;
# polled, since the window keeps its frame on the screen after the manager
# has framed it.
frame_on_screen() {
    framed_geometry "$1" || return 1
    frame="$((x - fl)),$((y - ft)) $((w + fl + fr))x$((h + ft + fb))"
    [ $((x - fl)) -ge 0 ] && [ $((y - ft)) -ge 0 ] && [ $((x + w + fr)) -le 1280 ] && [ $((y + h + fb)) -le 800 ]
}
frame=
if xs_poll 50 frame_on_screen "$XS_WID"; then
    echo "ok: scale 2 under a window manager: the frame ($frame) lies on the 1280x800 screen"
else
    echo "FAIL: scale 2 under a window manager: the frame ($frame) reaches off the 1280x800 screen" >&2
    exit 1
fi

# The keys (F1) and the open dialog (Ctrl+O) fit the scaled screen too, their
# frames included, so that their buttons can be reached.
dialog_on_screen() {
    dialog_wid=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1)
    [ -n "$dialog_wid" ] && frame_on_screen "$dialog_wid"
}
for shown in "F1:^rot3d keys$" "ctrl+o:^Open a picture$"; do
    key=${shown%%:*}
    name=${shown#*:}
    xdotool windowfocus --sync "$XS_WID"
    xdotool key "$key"
    frame=
    dialog_wid=
    if xs_poll 50 dialog_on_screen "$name"; then
        echo "ok: scale 2: the dialog $name ($frame) lies on the 1280x800 screen"
    else
        echo "FAIL: scale 2: the dialog $name (${frame:-not shown}) reaches off the 1280x800 screen" >&2
        exit 1
    fi
    xdotool windowfocus --sync "$dialog_wid"
    xdotool key Escape
    dialog_gone() { ! xdotool search --onlyvisible --name "$name" >/dev/null 2>&1; }
    if ! xs_poll 50 dialog_gone; then
        echo "FAIL: Escape did not close the dialog $name" >&2
        exit 1
    fi
done

# Maximised (a double click on the title bar) and back: the window comes back
# at the size it had, not at the maximised one. At its designed size, as it
# starts without a scale factor.
kill "$XS_PROG_PID" 2>/dev/null
wait "$XS_PROG_PID" 2>/dev/null || true
env -u QT_SCREEN_SCALE_FACTORS -u QT_SCALE_FACTOR QT_QPA_PLATFORM=xcb "$program" "$XS_DIR/small.png" \
    >"$XS_DIR/program.log" 2>&1 &
XS_PROG_PID=$!
xs_wait_window
client_size() { xdotool getwindowgeometry --shell "$XS_WID" | sed -n 's/^WIDTH=//p; s/^HEIGHT=//p' | paste -sd x; }
# Into the title bar, above the window's top left.
toggle_maximised() {
    framed_geometry "$XS_WID"
    xdotool mousemove --sync $((x + 40)) $((y - ft / 2))
    xdotool click --repeat 2 --delay 100 1
}
before=$(client_size)
toggle_maximised
size_changed() { [ "$(client_size)" != "$before" ]; }
if ! xs_poll 50 size_changed; then
    echo "FAIL: a double click on the title bar did not maximise the window ($before)" >&2
    exit 1
fi
maximised=$(client_size)
toggle_maximised
size_is_before() { [ "$(client_size)" = "$before" ]; }
if xs_poll 50 size_is_before; then
    echo "ok: maximised ($maximised) and back, the window has its size again ($before)"
else
    echo "FAIL: maximised ($maximised) and back, the window is $(client_size), not $before" >&2
    exit 1
fi
