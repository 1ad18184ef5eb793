#!/usr/bin/env bash
# The samplings beyond bilinear against the peers, in quality and speed. Run
# by hand, not by the test command:
#
#   bench/sampling_bench.sh [ROUNDS [BUILD]]   # default: 5 build
#
# BUILD holds rot3d-render and rot3d_sampling_quality (built by the caller).
# Pictures: a one-pixel checkerboard, and a photograph-like one (no
# photograph can be downloaded: a fractal plasma, fine detail at every scale,
# with sensor-like noise), 1024 x 1024 for quality and 2048 x 2048 for speed.
#
# Quality: PSNR against the 16 x 16 box average of each output pixel
# (bench/sampling_quality.cpp), over the pixels well inside the picture and
# over those the turn shrinks: rot3d's four samplings, ImageMagick's default
# distortion (its elliptical weighted average) and bilinear, and libvips'
# mapim with its bicubic and nohalo interpolators, all given the very same
# map. Cases: 60 degrees about X in perspective (depth -750, far side
# shrunk, near side magnified) and 25 about X near the eye (magnified).
#
# Speed: wall and processor time of the whole process, the median of ROUNDS
# interleaved rounds, PNG in and PPM out (bicubic also PNG out, each tool
# with its own encoder's defaults): area against ImageMagick's default
# perspective distortion (the issue's case: the 2048 checkerboard at 60
# degrees, depth -1500), bicubic against `vips similarity --interpolate
# bicubic` for 30 degrees about Z, nearest and smooth edges against rot3d's
# own default.
set -euo pipefail
cd "$(dirname "$0")/.."

rounds=${1:-5}
build=${2:-build}
ours=$PWD/$build/rot3d-render/rot3d-render
quality=$PWD/$build/bench/rot3d_sampling_quality
for tool in "$ours" "$quality" convert vips /usr/bin/time; do
    command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

checkers() { # SIZE FILE
    convert -size 2x2 xc:white -fill black -draw "point 0,0 point 1,1" -write mpr:t +delete \
        -size "$1x$1" tile:mpr:t -type TrueColor "$2"
}
photo() { # SIZE FILE
    convert -seed 3 -size "$1x$1" plasma:fractal -attenuate 0.5 +noise Gaussian -depth 8 -type TrueColor "$2"
}
checkers 1024 checkers-1024.png
photo 1024 photo-1024.png
checkers 2048 checkers-2048.png
photo 2048 photo-2048.png

# ------------------------------------------------------------------ quality
# TURN as sampling_quality takes it; ANGLES, DEPTH and PERSPECTIVE as
# rot3d-render does.
quality_case() { # NAME PICTURE ANGLES DEPTH
    local name=$1 pic=$2 angles=$3 depth=$4
    local turn="$angles,$depth,persp" size
    size=$(identify -format %w "$pic")
    echo "== $name: $pic turned $angles, perspective at depth $depth"
    local files=()
    for s in nearest bilinear bicubic area; do
        "$ours" --angles "$angles" --perspective --view-depth "$depth" --interpolation "$s" "$pic" "rot3d-$s.ppm"
        files+=("rot3d-$s.ppm")
    done
    mapfile -t m < <("$quality" --magick "$turn" "$size" "$size")
    convert "$pic" -virtual-pixel white -background white -define "${m[0]}" -distort Perspective "${m[1]}" \
        magick-default.ppm
    convert "$pic" -virtual-pixel white -background white -filter point -interpolate bilinear \
        -define "${m[0]}" -distort Perspective "${m[1]}" magick-bilinear.ppm
    files+=(magick-default.ppm magick-bilinear.ppm)
    "$quality" --index "$turn" "$size" "$size" index
    vips matrixload index-u.mat u.v
    vips matrixload index-v.mat v.v
    vips bandjoin "u.v v.v" index.v
    for i in bicubic nohalo; do
        vips mapim "$pic" "vips-$i.v" index.v --interpolate "$i" --extend white
        vips cast "vips-$i.v" "vips-$i.ppm" uchar
        files+=("vips-$i.ppm")
    done
    "$quality" "$turn" "$pic" "${files[@]}"
}
quality_case "shrunk far, magnified near" checkers-1024.png 60,0,0 -750
quality_case "shrunk far, magnified near" photo-1024.png 60,0,0 -750
quality_case "magnified" photo-1024.png 25,0,0 -1200

# -------------------------------------------------------------------- speed
measure() { # OUTPUT command...
    local output=$1
    shift
    rm -f "$output"
    /usr/bin/time -f "%e %U %S" -o time "$@" >/dev/null 2>err || { cat err >&2; exit 1; }
    awk '{ print $1, $2 + $3 }' time
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

mapfile -t m < <("$quality" --magick 60,0,0,-1500,persp 2048 2048)
persp=(--angles 60,0,0 --perspective --view-depth -1500)
declare -A name=(
    [default]="rot3d bilinear (default)"
    [nearest]="rot3d nearest"
    [smooth]="rot3d --smooth-edges"
    [area]="rot3d area"
    [magick]="ImageMagick default -distort Perspective"
    [bilz]="rot3d bilinear, 30 about Z"
    [bicubic]="rot3d bicubic, 30 about Z"
    [vips]="vips similarity --interpolate bicubic"
    [bicubicpng]="rot3d bicubic, 30 about Z, PNG out"
    [vipspng]="vips similarity bicubic, PNG out"
)
for k in "${!name[@]}"; do : >"t-$k"; done
for ((r = 0; r < rounds; r++)); do
    measure o.ppm "$ours" "${persp[@]}" checkers-2048.png o.ppm >>t-default
    measure o.ppm "$ours" "${persp[@]}" --interpolation nearest checkers-2048.png o.ppm >>t-nearest
    measure o.ppm "$ours" "${persp[@]}" --smooth-edges checkers-2048.png o.ppm >>t-smooth
    measure o.ppm "$ours" "${persp[@]}" --interpolation area checkers-2048.png o.ppm >>t-area
    measure m.ppm convert checkers-2048.png -virtual-pixel white -background white -define "${m[0]}" \
        -distort Perspective "${m[1]}" m.ppm >>t-magick
    measure o.ppm "$ours" --angles 0,0,30 photo-2048.png o.ppm >>t-bilz
    measure o.ppm "$ours" --angles 0,0,30 --interpolation bicubic photo-2048.png o.ppm >>t-bicubic
    measure v.ppm vips similarity photo-2048.png v.ppm --angle 30 --interpolate bicubic --background 255 >>t-vips
    measure o.png "$ours" --angles 0,0,30 --interpolation bicubic photo-2048.png o.png >>t-bicubicpng
    measure v.png vips similarity photo-2048.png v.png --angle 30 --interpolate bicubic --background 255 >>t-vipspng
done
# Column 1 the wall time, 2 the processor time (user and system, all
# threads): on a machine others load too, the wall time waits for a
# processor as much as it works; the processor time does not.
col() { cut -d' ' -f"$2" "t-$1" | median; }
echo "== speed: medians of $rounds interleaved rounds, seconds (PNG in, PPM out)"
printf '%-44s %8s %8s\n' "" "wall" "cpu"
for k in default nearest smooth area magick bilz bicubic vips bicubicpng vipspng; do
    printf '%-44s %8.2f %8.2f\n' "${name[$k]}" "$(col "$k" 1)" "$(col "$k" 2)"
done
ratio() { awk -v a="$(col "$1" "$3")" -v b="$(col "$2" "$3")" 'BEGIN { printf "%.2f", a / b }'; }
for c in 1 2; do
    echo "targets ($([ $c = 1 ] && echo wall || echo cpu)): area/ImageMagick $(ratio area magick $c) (<= 0.25)," \
        "bicubic/vips $(ratio bicubic vips $c) (PNG out: $(ratio bicubicpng vipspng $c)) (<= 0.80), nearest/default $(ratio nearest default $c) (<= 1.3)," \
        "smooth/default $(ratio smooth default $c) (<= 1.3)"
done
