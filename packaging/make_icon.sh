#!/usr/bin/env bash
# Makes rot3d's icon with rot3d's own renderer: the built-in picture,
# resources/picture.bmp, turned as the program turns a selection (about X, then
# Y, then Z, through its centre), with the black outline of the turned
# selection and the blue box around it that the left view draws, on a
# transparent square. One PNG per size the hicolor theme looks up, and the
# window's icon is made of the same files (app/icons.qrc).
#
#   packaging/make_icon.sh [ROT3D_RENDER]   (default build/rot3d-render/rot3d-render;
#                                            needs ImageMagick: Debian package imagemagick)
#
# The build installs the committed PNGs; run this again only when the picture
# or the renderer's output changes, and commit the results.
#
# Each size is drawn at four times its size and reduced, with the box snapped
# to whole pixels of the result and lines never under one pixel. The picture
# is program text on a light page, and its letters vanish below about 128
# pixels; so from 128 down each word becomes a bar of its colour, and where
# even the bars would run together (48 and below) the icon turns only the top
# left part of the page, as a user turns a selection, keeping text lines at
# least three pixels apart.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
picture="$here/../resources/picture.bmp"
render=${1:-$here/../build/rot3d-render/rot3d-render}
id=io.github.rot3d.rot3d
sizes=(16 32 48 64 128 256)
angles=28,-38,12   # degrees about X, Y and Z: enough of a turn to read as 3D
blue='#0000FF'     # the box's colour in the window
k=4                # drawn at k times the size
side=250           # the picture's side
line_pitch=15.6    # its text lines' distance
gutter=40          # the line numbers' width, left out of a part of the page

command -v convert >/dev/null || { echo "make_icon.sh: ImageMagick's convert is needed (apt-get install imagemagick)" >&2; exit 1; }
[ -x "$render" ] || { echo "make_icon.sh: no rot3d-render at $render; build it (cmake --build build --target rot3d-render) or name it" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

calc() { awk "BEGIN { printf \"%d\", $1 }"; }
# Renders with the icon's angles and prints the turned box's "width height".
turned_box() {
    "$render" --angles "$angles" --verbose "$@" 2>&1 >/dev/null |
        sed -n 's/.*bounds .* (\([0-9]*\) x \([0-9]*\))$/\1 \2/p'
}

convert -size ${side}x${side} xc:black "$work/whole.png"
read -r box_w box_h <<<"$(turned_box "$work/whole.png" "$work/whole_turned.png")"
longest=$((box_w > box_h ? box_w : box_h))

for size in "${sizes[@]}"; do
    big=$((size * k))
    # Widths in pixels of the big drawing: whole pixels of the result.
    stroke=$((k * (size / 64 > 1 ? size / 64 : 1)))
    frame=$((k * (size / 80 > 1 ? size / 80 : 1)))
    margin=$((k * (size / 32 > 1 ? size / 32 : 1)))
    # The page scaled so that its turned box fills the square inside the margin.
    scale=$(awk -v a=$((big - 2 * margin - 2 * frame)) -v m="$longest" 'BEGIN { printf "%.6f", a / m * 0.995 }')
    part=$(calc "$side * $scale / $k * $line_pitch / 3")
    [ "$part" -gt "$side" ] && part=$side
    left=$((side - part < gutter ? side - part : gutter))
    [ "$part" = "$side" ] && left=0
    # The picture scaled so that the part turned is as large as the whole page would be.
    src=$(calc "$side * $scale * $side / $part")
    sel_left=$((left * src / side))
    sel_side=$(calc "$side * $scale")
    rect=$sel_left,0,$((sel_left + sel_side)),$sel_side
    if [ "$size" -le 128 ]; then
        strokes=(-morphology Erode Rectangle:9x3)   # words into bars
    else
        strokes=(-morphology Erode Rectangle:2x2)   # bold letters
    fi
    convert "$picture" "${strokes[@]}" -modulate 100,200 -filter Lanczos -resize "${src}x${src}!" "$work/page.png"
    # The same selection of a black page on white: black exactly where the
    # turned selection lies, the icon's shape.
    convert -size "${src}x${src}" xc:white -fill black \
        -draw "rectangle $sel_left,0 $((sel_left + sel_side - 1)),$((sel_side - 1))" "$work/shape.png"
    read -r turned_w turned_h <<<"$(turned_box --rect "$rect" "$work/shape.png" "$work/x.png")"
    # Widened to whole pixels of the result, centred on whole pixels.
    w=$(((turned_w + k - 1) / k * k))
    h=$(((turned_h + k - 1) / k * k))
    x=$(((big - w) / 2 / k * k))
    y=$(((big - h) / 2 / k * k))
    "$render" --angles "$angles" --rect "$rect" --view "${w}x${h}" "$work/page.png" "$work/page_turned.png"
    "$render" --angles "$angles" --rect "$rect" --view "${w}x${h}" "$work/shape.png" "$work/shape_turned.png"

    convert -size ${big}x${big} xc:black \( "$work/shape_turned.png" -negate \) -geometry +$x+$y -composite "$work/alpha.png"
    convert -size ${big}x${big} xc:white "$work/page_turned.png" -geometry +$x+$y -composite \
        "$work/alpha.png" -compose copy_opacity -composite "$work/card.png"
    convert -size ${big}x${big} xc:black \( "$work/alpha.png" -morphology Dilate "Disk:$stroke" \) \
        -compose copy_opacity -composite "$work/outline.png"
    x0=$((x - frame)) y0=$((y - frame)) x1=$((x + w + frame - 1)) y1=$((y + h + frame - 1))
    out="$here/icons/hicolor/${size}x${size}/apps/$id.png"
    mkdir -p "$(dirname "$out")"
    convert -size ${big}x${big} xc:none -fill "$blue" \
        -draw "rectangle $x0,$y0 $x1,$((y - 1))" -draw "rectangle $x0,$((y + h)) $x1,$y1" \
        -draw "rectangle $x0,$y $((x - 1)),$((y + h - 1))" -draw "rectangle $((x + w)),$y $x1,$((y + h - 1))" \
        "$work/outline.png" -composite "$work/card.png" -composite \
        -filter Box -resize "${size}x${size}" \
        -depth 8 -strip -define png:exclude-chunks=date,time -define png:color-type=6 "$out"
    echo "$out"
done
