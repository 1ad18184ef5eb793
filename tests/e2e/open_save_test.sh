#!/usr/bin/env bash
# End-to-end test of keeping a result, as a user does it: rot3d opens a
# photograph given as its argument, a real drag selects a part of it, the
# arrow keys turn it, Ctrl+S saves it through Qt's own file dialog (the name
# typed, then Enter), and Ctrl+Shift+C copies the rot3d-render command line,
# which, run again, must write the very same bytes.
#
#   tests/e2e/open_save_test.sh build/app/rot3d build/rot3d-render/rot3d-render
#
# Exit 0: passed; 1: failed; 77: a tool is missing.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/e2e/xsession.sh
source "$here/xsession.sh"

if [ $# -ne 2 ]; then
    echo "usage: $0 ROT3D_PROGRAM ROT3D_RENDER" >&2
    exit 2
fi
program=$1
render=$2
xs_require_tools
if ! command -v xclip >/dev/null 2>&1; then
    echo "SKIP: xclip is not installed (Debian package: xclip)"
    exit 77
fi

trap 'xs_stop; [ -n "${XS_DIR:-}" ] && rm -rf "$XS_DIR"' EXIT
xs_start_xvfb

photo="$XS_DIR/photo.jpg"
saved="$XS_DIR/saved.png"
convert -size 1600x1200 gradient:navy-orange -swirl 200 -quality 92 "$photo"

xs_start_program "$program" "$photo"
XS_TITLE='^rot3d - photo\.jpg$'
xs_wait_window

# A part of the fitted photograph, then TrackX (which has the focus) to 25
# and TrackY to -15.
xs_drag_left 40 30 200 150 4
xdotool windowfocus --sync "$XS_WID"
xs_key_times Right 25
xdotool key Tab
xs_key_times Left 15

dialog_open() { xdotool search --onlyvisible --name '^Save the turned selection$' >/dev/null 2>&1; }
dialog_closed() { ! dialog_open; }
saved_written() { [ -s "$saved" ]; }

xdotool key ctrl+s
if ! xs_poll 100 dialog_open; then
    echo "FAIL: Ctrl+S opened no save dialog" >&2
    exit 1
fi
dialog=$(xdotool search --onlyvisible --name '^Save the turned selection$' | head -n 1)
xdotool windowfocus --sync "$dialog"
# The name field has the focus, holding the suggested name: replace it.
xdotool key ctrl+a
xdotool type --delay 5 "$saved"
xdotool key Return
if ! xs_poll 200 saved_written || ! xs_poll 100 dialog_closed; then
    echo "FAIL: the dialog did not save $saved; program output:" >&2
    cat "$XS_DIR/program.log" >&2
    exit 1
fi

xdotool windowfocus --sync "$XS_WID"
xdotool key ctrl+shift+c
command_copied() { line=$(xclip -o -selection clipboard 2>/dev/null) && [ -n "$line" ]; }
line=
if ! xs_poll 50 command_copied; then
    echo "FAIL: Ctrl+Shift+C put nothing on the clipboard" >&2
    exit 1
fi
echo "copied: $line"
# The program by name when the shell finds it, otherwise by its full path.
case $line in
"rot3d-render "*" $saved") ;;
"$(realpath "$render") "*" $saved") ;;
*)
    echo "FAIL: the copied command does not write $saved" >&2
    exit 1
    ;;
esac

# The command writes the same file again.
cp "$saved" "$XS_DIR/kept.png"
case $line in
"rot3d-render "*) eval "\"\$render\" ${line#rot3d-render }" ;;
*) eval "$line" ;;
esac
if ! cmp "$saved" "$XS_DIR/kept.png"; then
    echo "FAIL: the saved file differs from what the copied command writes" >&2
    exit 1
fi
echo "ok: the saved file is what the copied command writes ($(stat -c %s "$saved") bytes)"
