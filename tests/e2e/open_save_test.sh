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

# Ctrl+C offers the same picture as PNG, encoded by the writers' own PNG
# encoder: another program pasting image/png gets the very bytes saved.
xdotool windowfocus --sync "$XS_WID"
xdotool key ctrl+c
pasted="$XS_DIR/pasted.png"
png_pasted() {
    xclip -o -selection clipboard -t image/png >"$pasted" 2>/dev/null && cmp -s "$saved" "$pasted"
}
if ! xs_poll 100 png_pasted; then
    echo "FAIL: Ctrl+C did not offer the saved picture as image/png ($(stat -c %s "$pasted" 2>/dev/null || echo 0) bytes pasted)" >&2
    exit 1
fi
echo "ok: Ctrl+C offers the saved picture as image/png"

# Saving as JPEG asks the quality; the copied command then carries it and
# writes the very same bytes.
jpeg="$XS_DIR/saved.jpg"
jpeg_written() { [ -s "$jpeg" ]; }
quality_open() { xdotool search --onlyvisible --name '^Quality$' >/dev/null 2>&1; }
xdotool key ctrl+s
if ! xs_poll 100 dialog_open; then
    echo "FAIL: Ctrl+S opened no save dialog" >&2
    exit 1
fi
dialog=$(xdotool search --onlyvisible --name '^Save the turned selection$' | head -n 1)
xdotool windowfocus --sync "$dialog"
xdotool key ctrl+a
xdotool type --delay 5 "$jpeg"
xdotool key Return
if ! xs_poll 100 quality_open; then
    echo "FAIL: saving a JPEG asked no quality" >&2
    exit 1
fi
asked=$(xdotool search --onlyvisible --name '^Quality$' | head -n 1)
xdotool windowfocus --sync "$asked"
xdotool key ctrl+a
xdotool type --delay 5 "60"
xdotool key Return
if ! xs_poll 200 jpeg_written; then
    echo "FAIL: the JPEG was not saved" >&2
    exit 1
fi
xdotool windowfocus --sync "$XS_WID"
xdotool key ctrl+shift+c
jpeg_command() { line=$(xclip -o -selection clipboard 2>/dev/null) && [[ $line == *" --quality 60 "*" $jpeg" ]]; }
if ! xs_poll 50 jpeg_command; then
    echo "FAIL: the copied command does not carry --quality 60 for $jpeg: $line" >&2
    exit 1
fi
cp "$jpeg" "$XS_DIR/kept.jpg"
case $line in
"rot3d-render "*) eval "\"\$render\" ${line#rot3d-render }" ;;
*) eval "$line" ;;
esac
if ! cmp "$jpeg" "$XS_DIR/kept.jpg"; then
    echo "FAIL: the JPEG saved at quality 60 differs from what the copied command writes" >&2
    exit 1
fi
echo "ok: the JPEG's quality is asked, saved and carried by the copied command"
