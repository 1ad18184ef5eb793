#!/usr/bin/env bash
# rot3d-render end to end against the tools a user would otherwise pick:
# libvips (`vips similarity`) and ImageMagick (`convert +distort SRT`), each
# turning a photograph-like picture 30 degrees into its whole bounding box,
# JPEG to JPEG and JPEG to PNG, at 4000 x 3000 and 8000 x 6000. Run by hand,
# not by the test command:
#
#   bench/render_cli_bench.sh [ROUNDS [SIZES]]   # default: 5 "4000x3000 8000x6000"
#   bench/render_cli_bench.sh 3 16000x12000       # against libvips alone
#
# It installs libvips-tools, imagemagick and time from Debian, builds
# rot3d-render in build-cli-bench/ (Release), and makes its pictures in
# build-cli-bench/photos/. No photograph can be downloaded, so each picture
# is made like one: a fractal plasma (smooth areas and fine detail at every
# scale), the program's built-in picture laid over it at several sizes (hard
# edges, flat colour), sensor-like noise, saved as a camera would (JPEG,
# quality 92); the larger one is a mosaic of four such pictures. ImageMagick
# runs under a policy of its own here: Debian's caps its pixel cache (256 MiB
# of memory, 1 GiB of disk) below what 8000 x 6000 needs. The rounds are interleaved, so that every tool meets the same
# load; each figure is the median over the rounds of the whole process: wall
# time, processor time (user and system, over all its threads) and peak
# resident memory (/usr/bin/time), with the output's size. On a machine
# others load as well, the wall times wait for a processor as much as they
# work; the processor times do not.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh

rounds=${1:-5}
sizes=${2:-4000x3000 8000x6000}
ensure_packages "${BUILD_PACKAGES[@]}" libvips-tools imagemagick time

dir=build-cli-bench
build_into "$dir" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DROT3D_BUILD_BENCH=OFF -- rot3d-render
ours=$PWD/$dir/rot3d-render/rot3d-render
pics=$dir/photos
mkdir -p "$pics" "$dir/magick"
cat >"$dir/magick/policy.xml" <<'XML'
<policymap>
  <policy domain="resource" name="memory" value="8GiB"/>
  <policy domain="resource" name="map" value="8GiB"/>
  <policy domain="resource" name="area" value="1GP"/>
  <policy domain="resource" name="disk" value="16GiB"/>
  <policy domain="resource" name="width" value="64KP"/>
  <policy domain="resource" name="height" value="64KP"/>
</policymap>
XML
export MAGICK_CONFIGURE_PATH=$PWD/$dir/magick

make_picture() { # SEED FILE
    [ -s "$2" ] && return 0
    echo "Making $2"
    local w=4000 h=3000
    convert -seed "$1" -size "${w}x${h}" plasma:fractal -blur 0x1.5 \
        \( resources/picture.bmp -resize "$((w / 3))x$((h / 3))!" \) -gravity northwest -geometry "+$((w / 10 + $1 * 37))+$((h / 8))" -composite \
        \( resources/picture.bmp -resize "$((w / 7))x$((h / 7))!" \) -gravity southeast -geometry "+$((w / 9))+$((h / 11 + $1 * 23))" -composite \
        -attenuate 0.4 +noise Gaussian -quality 92 "$2"
}
for seed in 1 2 3 4; do
    make_picture "$seed" "$pics/tile-$seed.jpg"
done
[ -s "$pics/photo-4000x3000.jpg" ] || cp "$pics/tile-1.jpg" "$pics/photo-4000x3000.jpg"
[ -s "$pics/photo-8000x6000.jpg" ] ||
    vips arrayjoin "$pics/tile-1.jpg $pics/tile-2.jpg $pics/tile-3.jpg $pics/tile-4.jpg" \
        "$pics/photo-8000x6000.jpg[Q=92]" --across 2
# 16000 x 12000 only when asked for: four of the 8000 x 6000 mosaic. At that
# size ImageMagick takes minutes a round and is left out.
if [[ " $sizes " == *" 16000x12000 "* && ! -s "$pics/photo-16000x12000.jpg" ]]; then
    m=$pics/photo-8000x6000.jpg
    vips arrayjoin "$m $m $m $m" "$pics/photo-16000x12000.jpg[Q=92]" --across 2
fi

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# Runs one tool once: prints "wall-seconds kilobytes bytes cpu-seconds".
measure() { # OUTPUT command...
    local output=$1
    shift
    rm -f "$output"
    /usr/bin/time -f "%e %M %U %S" -o "$out/time" "$@" >/dev/null 2>"$out/err" || {
        echo "failed: $*" >&2
        cat "$out/err" >&2
        exit 1
    }
    read -r wall kb user sys <"$out/time"
    echo "$wall $kb $(stat -c %s "$output") $(awk -v u="$user" -v s="$sys" 'BEGIN { print u + s }')"
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

printf '%-20s %-7s %8s %8s %8s %8s %8s %8s\n' "case" "tool" "wall s" "ours÷it" "cpu s" "ours÷it" "peak MB" "file MB"
for size in $sizes; do
    in=$pics/photo-$size.jpg
    tools="ours vips magick"
    [ "$size" = 16000x12000 ] && tools="ours vips"
    for ext in jpg png; do
        for tool in ours vips magick; do : >"$out/$tool"; done
        for ((r = 0; r < rounds; r++)); do
            measure "$out/o.$ext" "$ours" --angles 0,0,30 "$in" "$out/o.$ext" >>"$out/ours"
            measure "$out/v.$ext" vips similarity "$in" "$out/v.$ext" --angle 30 --background 255 >>"$out/vips"
            if [[ $tools == *magick* ]]; then
                measure "$out/m.$ext" convert "$in" -background white -virtual-pixel background +distort SRT 30 "$out/m.$ext" >>"$out/magick"
            fi
        done
        base=$(cut -d' ' -f1 "$out/ours" | median)
        cbase=$(cut -d' ' -f4 "$out/ours" | median)
        # The targets: at most half the fastest peer's wall time, a PNG no
        # larger than that peer's, and a peak of at most the decoded picture
        # (24-bit) and 15 % more, plus 64 MB: the result is never held whole.
        fastest=vips
        if [[ $tools == *magick* ]] && awk -v a="$(cut -d' ' -f1 "$out/magick" | median)" \
            -v b="$(cut -d' ' -f1 "$out/vips" | median)" 'BEGIN { exit !(a < b) }'; then fastest=magick; fi
        ow=$(vipsheader -f width "$out/o.$ext")
        oh=$(vipsheader -f height "$out/o.$ext")
        limit=$(awk -v s="$size" -v w="$ow" -v h="$oh" \
            'BEGIN { split(s, d, "x"); print d[1] * d[2] * 3 * 1.15 / 1048576 + 64 }')
        for tool in $tools; do
            t=$(cut -d' ' -f1 "$out/$tool" | median)
            m=$(cut -d' ' -f2 "$out/$tool" | median)
            b=$(cut -d' ' -f3 "$out/$tool" | median)
            c=$(cut -d' ' -f4 "$out/$tool" | median)
            printf '%-20s %-7s %8.2f %8.2f %8.2f %8.2f %8.0f %8.1f\n' "$size jpg→$ext" "$tool" "$t" \
                "$(awk -v a="$base" -v b="$t" 'BEGIN { print a / b }')" "$c" \
                "$(awk -v a="$cbase" -v b="$c" 'BEGIN { print a / b }')" "$(awk -v k="$m" 'BEGIN { print k / 1024 }')" \
                "$(awk -v s="$b" 'BEGIN { print s / 1048576 }')"
        done
        awk -v t="$base" -v p="$(cut -d' ' -f1 "$out/$fastest" | median)" \
            -v f="$(cut -d' ' -f3 "$out/ours" | median)" -v g="$(cut -d' ' -f3 "$out/$fastest" | median)" \
            -v m="$(cut -d' ' -f2 "$out/ours" | median)" -v l="$limit" -v n="$fastest" 'BEGIN {
            printf "%-20s targets: time %.2f of %s (<= 0.50), file %.2f of its (<= 1.00 for PNG), peak %.0f of %.0f MB\n",
                "", t / p, n, f / g, m / 1024, l }'
    done
done

# JPEG output on two cores against one: the target is at most 0.7 of one
# thread's wall time at 8000 x 6000 (the bands are compressed side by side,
# and rendered while the photograph's later rows still decode).
if [[ " $sizes " == *" 8000x6000 "* ]]; then
    in=$pics/photo-8000x6000.jpg
    : >"$out/t1"
    : >"$out/t2"
    for ((r = 0; r < rounds; r++)); do
        measure "$out/o.jpg" "$ours" --threads 1 --angles 0,0,30 "$in" "$out/o.jpg" >>"$out/t1"
        measure "$out/o.jpg" "$ours" --threads 2 --angles 0,0,30 "$in" "$out/o.jpg" >>"$out/t2"
    done
    t1=$(cut -d' ' -f1 "$out/t1" | median)
    t2=$(cut -d' ' -f1 "$out/t2" | median)
    printf '%-20s --threads 1 %.2f s, --threads 2 %.2f s: %.2f of one thread (<= 0.70)\n' "8000x6000 jpg→jpg" \
        "$t1" "$t2" "$(awk -v a="$t2" -v b="$t1" 'BEGIN { print a / b }')"
fi

