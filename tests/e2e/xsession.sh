# shellcheck shell=bash
# shellcheck disable=SC2034  # the XS_ values are read by the scripts that source this
# Runs rot3d on a private Xvfb display and drives it with real X input.
# Shared by tests/e2e/e2e_test.sh and scripts/screenshot.sh; source it, then:
#   xs_start_xvfb; xs_start_program PATH; xs_wait_window; ... ; xs_stop
# The scratch directory is $XS_DIR; the window's origin on the screen is
# ($XS_WIN_X, $XS_WIN_Y) and its id $XS_WID.

XS_VIEW=250          # both views are 250 x 250
XS_LEFT_X=8          # PaintBox1 inside the window
XS_LEFT_Y=8
XS_RIGHT_X=392       # PaintBox2 inside the window
XS_RIGHT_Y=8
XS_SCREEN=${XS_SCREEN:-1024x768x24}
XS_XVFB_PID=
XS_PROG_PID=

# Exits with 77 (the test's skip code) naming the first missing tool.
xs_require_tools() {
    local tool
    for tool in Xvfb xdotool import convert compare; do
        if ! command -v "$tool" >/dev/null 2>&1; then
            echo "SKIP: $tool is not installed (Debian packages: xvfb xdotool imagemagick)"
            exit 77
        fi
    done
}

# Polls "$@" up to $1 times, 0.1 s apart, until it succeeds.
xs_poll() {
    local tries=$1
    shift
    local i
    for ((i = 0; i < tries; i++)); do
        "$@" && return 0
        sleep 0.1
    done
    return 1
}

xs_display_ready() { [ -s "$XS_DIR/display" ]; }
xs_display_answers() { xdotool getdisplaygeometry >/dev/null 2>&1; }

# Starts Xvfb on a free display (it picks the number and reports it) and
# exports DISPLAY for everything that follows. The screen is $XS_SCREEN,
# WIDTHxHEIGHTxDEPTH.
# A display that was reported but does not answer (seen once when two test
# scripts started their servers at the same moment) is given up and another
# server started, up to three times. -noreset: by default the server resets
# when its last client leaves, and refuses connections meanwhile; a program
# started right after the check below (or after another program) then could
# not connect.
xs_start_xvfb() {
    XS_DIR=$(mktemp -d "${TMPDIR:-/tmp}/rot3d-x.XXXXXX")
    # Qt wants a private runtime directory; without one it complains on stderr.
    mkdir -m 700 "$XS_DIR/runtime"
    export XDG_RUNTIME_DIR="$XS_DIR/runtime"
    local attempt
    for attempt in 1 2 3; do
        : >"$XS_DIR/display"
        Xvfb -displayfd 3 -screen 0 "$XS_SCREEN" -nolisten tcp -noreset 3>"$XS_DIR/display" >"$XS_DIR/xvfb.log" 2>&1 &
        XS_XVFB_PID=$!
        if ! xs_poll 100 xs_display_ready; then
            echo "FAIL: Xvfb did not start:" >&2
            cat "$XS_DIR/xvfb.log" >&2
            return 1
        fi
        DISPLAY=":$(head -n 1 "$XS_DIR/display")"
        export DISPLAY
        xs_poll 50 xs_display_answers && return 0
        echo "note: display $DISPLAY does not answer (attempt $attempt); its server said:" >&2
        cat "$XS_DIR/xvfb.log" >&2
        kill "$XS_XVFB_PID" 2>/dev/null || true
        wait "$XS_XVFB_PID" 2>/dev/null || true
    done
    echo "FAIL: no Xvfb display answered" >&2
    return 1
}

# Starts the program ($1, with the arguments after it) on the Xvfb display at
# a scale of exactly one screen pixel per pixel, so the views on the screen
# are the back buffers' pixels.
xs_start_program() {
    env -u QT_SCREEN_SCALE_FACTORS QT_QPA_PLATFORM=xcb QT_ENABLE_HIGHDPI_SCALING=0 QT_SCALE_FACTOR=1 \
        "$@" >"$XS_DIR/program.log" 2>&1 &
    XS_PROG_PID=$!
}

# The caption xs_wait_window looks for, as a regular expression.
XS_TITLE='^rot3d$'

xs_find_window() {
    kill -0 "$XS_PROG_PID" 2>/dev/null || return 2
    XS_WID=$(xdotool search --onlyvisible --name "$XS_TITLE" 2>/dev/null | head -n 1)
    [ -n "$XS_WID" ]
}

# Waits for the window captioned $XS_TITLE, gives it the keyboard focus and
# reads where it lies on the screen.
xs_wait_window() {
    if ! xs_poll 200 xs_find_window; then
        echo "FAIL: no visible window named $XS_TITLE appeared; program output:" >&2
        cat "$XS_DIR/program.log" >&2
        return 1
    fi
    # No window manager runs here: focus the window directly. Qt then makes it
    # the active window and gives the focus to the first control in tab order.
    xdotool windowfocus --sync "$XS_WID"
    local geometry
    geometry=$(xdotool getwindowgeometry --shell "$XS_WID")
    XS_WIN_X=$(sed -n 's/^X=//p' <<<"$geometry")
    XS_WIN_Y=$(sed -n 's/^Y=//p' <<<"$geometry")
    XS_WIN_W=$(sed -n 's/^WIDTH=//p' <<<"$geometry")
    XS_WIN_H=$(sed -n 's/^HEIGHT=//p' <<<"$geometry")
}

# Pointer to a point of the left view, in the view's own pixels.
xs_move_left() {
    xdotool mousemove --sync --window "$XS_WID" $((XS_LEFT_X + $1)) $((XS_LEFT_Y + $2))
}

# A left-button drag over the left view from ($1, $2) to ($3, $4), view
# pixels, through $5 intermediate moves; the pointer then leaves the window.
xs_drag_left() {
    local x0=$1 y0=$2 x1=$3 y1=$4 steps=${5:-6} i
    xs_move_left "$x0" "$y0"
    xdotool mousedown 1
    for ((i = 1; i <= steps; i++)); do
        xs_move_left $((x0 + (x1 - x0) * i / (steps + 1))) $((y0 + (y1 - y0) * i / (steps + 1)))
    done
    xs_move_left "$x1" "$y1"
    xdotool mouseup 1
    xdotool mousemove --sync 0 0
}

# Presses key $1 $2 times (to the control that has the focus).
xs_key_times() {
    local keys=() i
    for ((i = 0; i < $2; i++)); do keys+=("$1"); done
    [ ${#keys[@]} -gt 0 ] && xdotool key --delay 10 "${keys[@]}"
    return 0
}

# The whole screen into $1.
xs_screenshot() {
    import -window root "$1"
}

# Crops the view at ($2, $3) inside the window from screenshot $1 into $4.
xs_crop_view() {
    convert "$1" -crop "${XS_VIEW}x${XS_VIEW}+$((XS_WIN_X + $2))+$((XS_WIN_Y + $3))" +repage \
        -alpha off -depth 8 "$4"
}

# Number of pixels in which images $1 and $2 differ (compare prints it).
xs_diff_count() {
    compare -metric AE "$1" "$2" null: 2>&1 || true
}

# Ends what this session started: the program, then Xvfb.
xs_stop() {
    local pid
    for pid in "$XS_PROG_PID" "$XS_XVFB_PID"; do
        if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
            kill "$pid" 2>/dev/null || true
            wait "$pid" 2>/dev/null || true
        fi
    done
    XS_PROG_PID=
    XS_XVFB_PID=
}
