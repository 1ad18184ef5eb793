#!/usr/bin/env bash
# rot3d's command line where there is no display: --help and --version answer
# on standard output with status 0, a wrong command line is one line on
# standard error with status 2, and the window's path still says that no
# display was found.
#
#   tests/app/command_line_test.sh build/app/rot3d
set -uo pipefail
program=$1
failed=0
# Runs the program without any display; sets out, err and status.
run() {
    local dir
    dir=$(mktemp -d)
    env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$program" "$@" >"$dir/out" 2>"$dir/err"
    status=$?
    out=$(cat "$dir/out")
    err=$(cat "$dir/err")
    rm -rf "$dir"
}
expect() {
    local what=$1 want_status=$2 pattern=$3 text=$4
    if [ "$status" != "$want_status" ] || ! grep -Eq -- "$pattern" <<<"$text"; then
        echo "FAIL: $what: status $status, stdout: $out, stderr: $err" >&2
        failed=1
    else
        echo "ok: $what"
    fi
}
run --help
expect "--help" 0 'Ctrl\+Shift\+C' "$out"
expect "--help lists F1's keys" 0 'Ctrl\+Q  +quit' "$out"
[ -z "$err" ] || { echo "FAIL: --help wrote to stderr: $err" >&2; failed=1; }
run --help-all
expect "--help-all lists Qt's own options" 0 '^  -platform NAME +the window system' "$out"
run -platform offscreen --version
expect "Qt's own options are left to Qt" 0 '^rot3d 1\.[0-9]+' "$out"
run --version
expect "--version" 0 '^rot3d 1\.[0-9]+' "$out"
run --no-such-option
expect "an unknown option" 2 "^rot3d: unknown option '--no-such-option'; see 'rot3d --help'$" "$err"
run -q
expect "an unknown short option" 2 "^rot3d: unknown option '-q'; see 'rot3d --help'$" "$err"
run one.png two.png
expect "two pictures" 2 "^rot3d: more than one picture given" "$err"
run picture.png
expect "no display" 1 '^rot3d: no display found' "$err"
exit "$failed"
