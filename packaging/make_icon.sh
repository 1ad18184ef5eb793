#!/usr/bin/env bash
# Makes rot3d's icon from its built-in picture, resources/picture.bmp: the
# picture turned as the program turns a selection (about X, then Y, then Z,
# through its centre, projected orthographically), with the black outline of
# the turned picture and the blue box around it that the left view draws, on a
# transparent square. One PNG per size the hicolor theme looks up; each size is
# drawn at four times its size and reduced, so that the lines stay crisp and at
# least a pixel wide in the smallest.
#
#   packaging/make_icon.sh          (needs ImageMagick: Debian package imagemagick)
#
# The build installs the committed PNGs; run this again only when the picture
# changes, and commit the results.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
picture="$here/../resources/picture.bmp"
id=io.github.rot3d.rot3d
sizes=(48 64 128 256)
angles=(28 -38 12)      # degrees about X, Y and Z: enough of a turn to read as 3D
blue='#0000FF'          # the box's colour in the window

command -v convert >/dev/null || { echo "make_icon.sh: ImageMagick's convert is needed (apt-get install imagemagick)" >&2; exit 1; }

# The four corners of a 250 x 250 picture turned by the angles, projected onto
# the screen (X right, Y down) and fitted with a margin into an N x N square.
# Prints "x0,y0 x1,y1 x2,y2 x3,y3 left,top right,bottom".
corners() {
    awk -v n="$1" -v ax="${angles[0]}" -v ay="${angles[1]}" -v az="${angles[2]}" 'BEGIN {
        r = atan2(0, -1) / 180
        ax *= r; ay *= r; az *= r
        split("-1 1 1 -1", cx); split("-1 -1 1 1", cy)
        for (i = 1; i <= 4; i++) {
            x = cx[i]; y = cy[i]; z = 0
            y1 = y * cos(ax) - z * sin(ax); z1 = y * sin(ax) + z * cos(ax); y = y1; z = z1
            x1 = x * cos(ay) + z * sin(ay); x = x1
            x1 = x * cos(az) - y * sin(az); y1 = x * sin(az) + y * cos(az); x = x1; y = y1
            px[i] = x; py[i] = y
            if (i == 1 || x < lo_x) lo_x = x; if (i == 1 || x > hi_x) hi_x = x
            if (i == 1 || y < lo_y) lo_y = y; if (i == 1 || y > hi_y) hi_y = y
        }
        margin = n * 0.06
        span = hi_x - lo_x > hi_y - lo_y ? hi_x - lo_x : hi_y - lo_y
        k = (n - 2 * margin) / span
        ox = (n - (hi_x - lo_x) * k) / 2 - lo_x * k
        oy = (n - (hi_y - lo_y) * k) / 2 - lo_y * k
        for (i = 1; i <= 4; i++) printf "%.3f,%.3f ", px[i] * k + ox, py[i] * k + oy
        printf "%.3f,%.3f %.3f,%.3f\n", lo_x * k + ox, lo_y * k + oy, hi_x * k + ox, hi_y * k + oy
    }'
}

for size in "${sizes[@]}"; do
    big=$((size * 4))
    read -r c0 c1 c2 c3 lt rb <<<"$(corners "$big")"
    # Lines 1/85 of the icon wide, but never under one pixel of the result.
    stroke=$(awk -v s="$size" 'BEGIN { w = s / 85; if (w < 1) w = 1; printf "%.2f", w * 4 }')
    box=$(awk -v s="$stroke" 'BEGIN { printf "%.2f", s * 0.6 }')
    out="$here/icons/hicolor/${size}x${size}/apps/$id.png"
    mkdir -p "$(dirname "$out")"
    convert "$picture" -alpha set -virtual-pixel transparent -background none \
        -define distort:viewport="${big}x${big}+0+0" \
        -distort Perspective "0,0 ${c0}  250,0 ${c1}  250,250 ${c2}  0,250 ${c3}" \
        -fill none -stroke "$blue" -strokewidth "$box" -draw "rectangle ${lt} ${rb}" \
        -stroke black -strokewidth "$stroke" -draw "polygon ${c0} ${c1} ${c2} ${c3}" \
        -filter Lanczos -resize "${size}x${size}" \
        -strip -define png:exclude-chunks=date,time -define png:color-type=6 "$out"
    echo "$out"
done
