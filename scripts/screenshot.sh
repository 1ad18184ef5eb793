#!/usr/bin/env bash
# Makes docs/screenshot.png, the README's picture of rot3d at work, with the
# program itself: on a private Xvfb display it drags a selection over the
# left view, turns it with the slider keys and captures the window.
#
#   scripts/screenshot.sh build/app/rot3d [OUTPUT.png]
#
# Builds nothing: give it a built program. Needs Xvfb, xdotool and ImageMagick
# (Debian packages xvfb, xdotool, imagemagick).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=tests/e2e/xsession.sh
source "$root/tests/e2e/xsession.sh"

if [ $# -lt 1 ] || [ $# -gt 2 ]; then
    echo "usage: $0 ROT3D_PROGRAM [OUTPUT.png]" >&2
    exit 2
fi
program=$1
output=${2:-$root/docs/screenshot.png}
(xs_require_tools) || { echo "install them: sudo apt-get install xvfb xdotool imagemagick" >&2; exit 1; }

trap 'xs_stop; [ -n "${XS_DIR:-}" ] && rm -rf "$XS_DIR"' EXIT

# The selection and the angles (X, Y, Z in degrees) shown.
selection=(20 25 235 235)
angles=(30 -35 15)

xs_start_xvfb
xs_start_program "$program"
xs_wait_window
xs_drag_left "${selection[@]}" 8
# TrackX has the focus first; Tab passes it to TrackY, then TrackZ. Right and
# Up add one degree, Left and Down take one away.
key_steps() { if [ "$1" -ge 0 ]; then xs_key_times Right "$1"; else xs_key_times Left $((-$1)); fi; }
key_steps "${angles[0]}"
xdotool key Tab
key_steps "${angles[1]}"
xdotool key Tab
key_steps "${angles[2]}"

# The program draws on its own time: capture until two captures in a row agree.
window_settled() {
    import -window "$XS_WID" "$XS_DIR/next.png"
    if [ -f "$XS_DIR/last.png" ] && [ "$(xs_diff_count "$XS_DIR/last.png" "$XS_DIR/next.png")" = 0 ]; then
        return 0
    fi
    mv "$XS_DIR/next.png" "$XS_DIR/last.png"
    sleep 0.2
    return 1
}
if ! xs_poll 50 window_settled; then
    echo "the window kept changing; the capture may be of a moment in between" >&2
fi
mkdir -p "$(dirname "$output")"
convert "$XS_DIR/last.png" -strip "$output"
echo "wrote $output"
