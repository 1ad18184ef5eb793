#!/usr/bin/env bash
# A manual page as its readers get it, and its agreement with the program:
# man formats the page without a single warning, and the long options the
# page's OPTIONS section describes are exactly those the built program's
# --help prints.
#
#   tests/package/man_test.sh PAGE PROGRAM
#
# PAGE is the page as the build configured it (build/packaging/man/NAME.1).
# Exit 0: passed; 1: failed; 77: skipped (man or groff is missing).
set -euo pipefail

if [ $# -ne 2 ]; then
    echo "usage: $0 PAGE PROGRAM" >&2
    exit 2
fi
page=$1
program=$2
name=$(basename "$program")

if ! command -v man >/dev/null 2>&1 || ! command -v groff >/dev/null 2>&1; then
    echo "SKIP: man and groff are needed (Debian packages man-db groff-base)"
    exit 77
fi

words() { tr '\n' ' ' <<<"$1" | sed 's/ *$//'; }
failed=0
fail() {
    echo "FAIL: $*" >&2
    failed=1
}

# Every warning groff and man have, in the width and encoding a terminal has.
warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null) || fail "man -l $page failed"
if [ -n "$warnings" ]; then
    fail "man --warnings -l $(basename "$page") warns:"
    printf '%s\n' "$warnings" >&2
else
    echo "ok: man --warnings -l $(basename "$page") prints nothing"
fi

# The long options of the tags (the line after each .TP) under OPTIONS.
page_options=$(awk '/^\.SH / { inside = ($2 == "OPTIONS") } inside && tag { print } { tag = inside && /^\.TP/ }' "$page" |
    sed 's/\\-/-/g' | grep -oE -- '--[a-z][a-z0-9-]*' | sort -u || true)

# The help needs no display; DISPLAY and the rest are unset so that a program
# that would open a window instead fails at once.
help=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM timeout 60 "$program" --help 2>&1) || true
if ! grep -q '^Usage: ' <<<"$help"; then
    fail "$name --help prints no usage:"
    printf '%s\n' "$help" >&2
    exit 1
fi
help_options=$(grep -oE -- '--[a-z][a-z0-9-]*' <<<"$help" | sort -u)

only_page=$(comm -23 <(echo "$page_options") <(echo "$help_options"))
only_help=$(comm -13 <(echo "$page_options") <(echo "$help_options"))
[ -z "$only_help" ] || fail "$name --help has options that $(basename "$page") does not describe: $(words "$only_help")"

[ -z "$only_page" ] || fail "$(basename "$page") describes options that $name --help does not have: $(words "$only_page")"

[ "$failed" = 0 ] && echo "ok: the long options of $(basename "$page") are those of $name --help: $(words "$help_options")"
exit "$failed"
