#!/usr/bin/env bash
# The program as a user installs it: the menu entry and the AppStream metainfo
# pass their validators, cpack builds rot3d_<version>_<arch>.deb holding the
# program's run-time files, its manual pages, copyright and changelog, naming
# the libraries it needs, and lintian (where installed) finds no error and no
# warning in it. When run as root on a machine where no rot3d package is
# installed yet, apt-get installs that package, the menu entry's command
# starts the installed program on a private Xvfb display with its icon, man
# shows the manual pages, and apt-get purges the package again. Where the
# build made the Python module, its package python3-rot3d is linted too,
# installed beside rot3d, imported by the system's Python and purged.
#
#   tests/package/package_test.sh CPACK BUILD_DIR VERSION
#
# Exit 0: passed; 1: failed; 77: skipped (a tool is missing, or not root, or a
# rot3d package is already installed: the checks that need no installing ran).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/e2e/xsession.sh
source "$here/../e2e/xsession.sh"

if [ $# -ne 3 ]; then
    echo "usage: $0 CPACK BUILD_DIR VERSION" >&2
    exit 2
fi
cpack=$1
build=$(cd "$2" && pwd)
version=$3
packaging="$here/../../packaging"
id=io.github.rot3d.rot3d

for tool in desktop-file-validate appstreamcli dpkg-deb dpkg-shlibdeps Xvfb xdotool xprop man "$cpack"; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "SKIP: $tool is not installed (Debian packages: cmake desktop-file-utils appstream dpkg-dev xvfb xdotool x11-utils man-db)"
        exit 77
    fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/rot3d-package.XXXXXX")
installed=
packages=(rot3d)
# shellcheck disable=SC2317  # run by the EXIT trap
cleanup() {
    xs_stop
    [ -n "${XS_DIR:-}" ] && rm -rf "$XS_DIR"
    if [ -n "$installed" ]; then
        env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300 purge -y -q "${packages[@]}" >"$work/purge.log" 2>&1 ||
            { echo "FAIL: apt-get purge ${packages[*]}:" >&2; cat "$work/purge.log" >&2; }
    fi
    rm -rf "$work"
}
trap cleanup EXIT

failed=0
fail() {
    echo "FAIL: $*" >&2
    failed=1
}
# Runs "$@" quietly; on failure shows its output.
check() {
    local what=$1 out
    shift
    if out=$("$@" 2>&1); then
        echo "ok: $what"
    else
        fail "$what"
        printf '%s\n' "$out" >&2
    fi
}

# The files as the sources and the build have them.
check "desktop-file-validate $id.desktop" desktop-file-validate "$packaging/$id.desktop"
check "appstreamcli validate $id.metainfo.xml" appstreamcli validate --no-net "$build/packaging/$id.metainfo.xml"

# The package, built from this build tree.
if ! "$cpack" --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1; then
    fail "cpack -G DEB:"
    cat "$work/cpack.log" >&2
    exit 1
fi
deb="$work/out/rot3d_${version}_$(dpkg --print-architecture).deb"
if [ ! -f "$deb" ]; then
    fail "cpack made no $(basename "$deb"); it made: $(cd "$work/out" && echo *.deb)"
    exit 1
fi
echo "ok: cpack made $(basename "$deb")"
pydeb="$work/out/python3-rot3d_${version}_$(dpkg --print-architecture).deb"
if [ -f "$pydeb" ]; then
    echo "ok: cpack made $(basename "$pydeb")"
    packages+=(python3-rot3d)
else
    pydeb=
fi

field() { dpkg-deb -f "$deb" "$1"; }
if [ -n "$pydeb" ]; then
    # The module's own package: it reads no picture files, and says what it is.
    [ -z "$(dpkg-deb -f "$pydeb" Recommends)" ] ||
        fail "python3-rot3d recommends '$(dpkg-deb -f "$pydeb" Recommends)'"
    [ "$(dpkg-deb -f "$pydeb" Description | head -n 1)" != "$(field Description | head -n 1)" ] ||
        fail "python3-rot3d has rot3d's summary: $(field Description | head -n 1)"
    for script in postinst prerm; do
        dpkg-deb --ctrl-tarfile "$pydeb" | tar -t | grep -qx "./$script" || fail "python3-rot3d has no $script"
    done
fi
[ "$(field Package)" = rot3d ] || fail "Package is '$(field Package)', not rot3d"
[ "$(field Section)" = graphics ] || fail "Section is '$(field Section)', not graphics"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
[ "$(field Description | wc -l)" -gt 1 ] || fail "the Description has no long description"
[ "$(field Recommends)" = qt6-image-formats-plugins ] ||
    fail "Recommends is '$(field Recommends)', not qt6-image-formats-plugins (the picture formats the program reads when present)"
depends=$(field Depends)
echo "Depends: $depends"
# The libraries come from dpkg-shlibdeps: with shlibdeps off, only the platform
# plugins would be named.
names=$(tr ',|' '\n' <<<"$depends" | sed 's/^ *//; s/[ (].*//')
for dep in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 qt6-qpa-plugins; do
    grep -Fxq "$dep" <<<"$names" || fail "Depends does not name $dep"
done

# Exactly the program's run-time files, under /usr.
expected="./usr/bin/rot3d
./usr/bin/rot3d-render
./usr/share/applications/$id.desktop
./usr/share/doc/rot3d/changelog.gz
./usr/share/doc/rot3d/copyright
./usr/share/icons/hicolor/128x128/apps/$id.png
./usr/share/icons/hicolor/16x16/apps/$id.png
./usr/share/icons/hicolor/256x256/apps/$id.png
./usr/share/icons/hicolor/32x32/apps/$id.png
./usr/share/icons/hicolor/48x48/apps/$id.png
./usr/share/icons/hicolor/64x64/apps/$id.png
./usr/share/man/man1/rot3d-render.1.gz
./usr/share/man/man1/rot3d.1.gz
./usr/share/metainfo/$id.metainfo.xml"
contents=$(dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | LC_ALL=C sort)
[ "$contents" = "$expected" ] || fail "the package holds other files than expected:
$(diff <(echo "$expected") <(echo "$contents") || true)"

# The metainfo together with the menu entry and the icon it points to, as the
# package lays them out.
dpkg-deb -x "$deb" "$work/root"
check "appstreamcli validate-tree of the package" appstreamcli validate-tree --no-net "$work/root"
zcat "$work/root/usr/share/doc/rot3d/changelog.gz" | head -n 1 | grep -q "^rot3d ($version) " ||
    fail "the changelog's newest entry is not version $version"

# What a distribution checks; its informational tags are shown but pass.
if command -v lintian >/dev/null 2>&1; then
    lintian_args=(--display-info --fail-on=error,warning)
    [ "$(id -u)" -eq 0 ] && lintian_args+=(--allow-root)
    for package in "$deb" ${pydeb:+"$pydeb"}; do
        if tags=$(lintian "${lintian_args[@]}" "$package" 2>&1); then
            echo "ok: lintian finds no error and no warning in $(basename "$package")${tags:+; it notes:}"
            [ -z "$tags" ] || printf '%s\n' "$tags"
        else
            fail "lintian $(basename "$package"):"
            printf '%s\n' "$tags" >&2
        fi
    done
else
    echo "note: lintian is not installed (Debian package lintian); the package is not linted"
fi

# Installing touches the system: only as root, and never over a rot3d the
# machine already has.
if [ "$(id -u)" -ne 0 ]; then
    echo "SKIP: installing the package needs root"
    [ "$failed" = 0 ] && exit 77
    exit 1
fi
if dpkg-query -W -f='${Status}' rot3d 2>/dev/null | grep -q "ok installed"; then
    echo "SKIP: a rot3d package is installed already; not replacing it"
    [ "$failed" = 0 ] && exit 77
    exit 1
fi
[ "$failed" = 0 ] || exit 1

# apt's download sandbox wants to read the file.
chmod 755 "$work" "$work/out"
installed=yes
if ! env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300 install -y -q --no-install-recommends \
        "$deb" ${pydeb:+"$pydeb"} >"$work/install.log" 2>&1; then
    fail "apt-get install $(basename "$deb"):"
    cat "$work/install.log" >&2
    exit 1
fi
echo "ok: apt-get installed $(basename "$deb")"

entry=/usr/share/applications/$id.desktop
exec_line=$(sed -n 's/^Exec=//p' "$entry")
read -ra command <<<"$exec_line"
program=$(command -v "${command[0]}" || true)
[ "$program" = /usr/bin/rot3d ] || fail "the menu entry's Exec=$exec_line finds '$program', not /usr/bin/rot3d"
icon=$(sed -n 's/^Icon=//p' "$entry")
[ -f "/usr/share/icons/hicolor/48x48/apps/$icon.png" ] || fail "the menu entry's icon $icon is not in the hicolor theme"
wm_class=$(sed -n 's/^StartupWMClass=//p' "$entry")

# Started as a file manager starts it for a picture: the Exec line, its %f
# taken by the file, which the window then shows.
grep -Eq '^MimeType=(.*;)?image/jpeg;' "$entry" && grep -Eq '^MimeType=(.*;)?image/png;' "$entry" ||
    fail "the menu entry offers rot3d for no JPEG or PNG picture (MimeType)"
picture=/usr/share/icons/hicolor/256x256/apps/$icon.png
args=()
for word in "${command[@]}"; do
    if [ "$word" = %f ]; then args+=("$picture"); else args+=("$word"); fi
done
[ "${args[*]}" != "${command[*]}" ] || fail "the menu entry's Exec=$exec_line takes no file (%f)"
xs_start_xvfb
XS_TITLE="^rot3d - ${icon//./\\.}\\.png\$"
xs_start_program "${args[@]}"
if xs_wait_window; then
    echo "ok: the installed program shows its window on $DISPLAY"
    [ "$(xdotool search --class "^$wm_class\$" | head -n 1)" = "$XS_WID" ] ||
        fail "the window's class is not the menu entry's StartupWMClass=$wm_class"
    # The window carries the icon itself, in every size drawn, for title bars
    # and task switchers that do not look it up by the menu entry.
    icons=$(xprop -len 1000000 -id "$XS_WID" _NET_WM_ICON | grep -oE 'Icon \([0-9]+ x [0-9]+\)' | tr '\n' ' ')
    for size in 16 32 48 64 128 256; do
        grep -qF "Icon ($size x $size)" <<<"$icons" || fail "the window's icon has no $size x $size image (it has: ${icons:-none})"
    done
else
    fail "the installed program showed no window"
fi
xs_stop

# The manual pages, copyright and changelog are where man and a reader look.
# (A system whose dpkg leaves out documentation, path-exclude in
# /etc/dpkg/dpkg.cfg.d, fails here.)
for program in rot3d rot3d-render; do
    man_out=$(MANWIDTH=80 man "$program" 2>&1) && grep -q "^NAME" <<<"$man_out" ||
        fail "man $program shows no manual page: $man_out"
done
for file in /usr/share/doc/rot3d/copyright /usr/share/doc/rot3d/changelog.gz; do
    [ -s "$file" ] || fail "the installed package has no $file"
done

# The command-line renderer comes with it and runs without a display.
render_out=$(env -u DISPLAY /usr/bin/rot3d-render --version 2>&1) ||
    fail "the installed rot3d-render --version failed: $render_out"

# The Python module, where the system's Python finds it.
if [ -n "$pydeb" ]; then
    # Imported as root, as a user's sudo script would: Python may then write
    # the compiled files beside the module, and the purge must take them too.
    if python_out=$(cd / && env -u PYTHONPATH -u PYTHONDONTWRITEBYTECODE /usr/bin/python3 -c \
        'import numpy, rot3d; print(rot3d.turn(numpy.zeros((4, 4, 3), numpy.uint8), angles=(0, 0, 30)).shape); help(rot3d.turn)' 2>&1) &&
        grep -q "turn(" <<<"$python_out"; then
        echo "ok: /usr/bin/python3 imports the installed rot3d and turns a picture"
    else
        fail "the installed module does not import and turn: $python_out"
    fi
fi

installed=
if ! env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300 purge -y -q "${packages[@]}" >"$work/purge.log" 2>&1; then
    fail "apt-get purge ${packages[*]}:"
    cat "$work/purge.log" >&2
fi
[ ! -e /usr/bin/rot3d ] || fail "/usr/bin/rot3d is still there after the purge"
[ -z "$pydeb" ] || [ ! -e /usr/lib/python3/dist-packages/rot3d ] ||
    fail "the purge left /usr/lib/python3/dist-packages/rot3d: $(find /usr/lib/python3/dist-packages/rot3d | head -n 5)"
exit "$failed"
