#!/usr/bin/env python3
"""Makes resources/picture.bmp, the picture built into rot3d.

Run from anywhere (python3 standard library plus ImageMagick's `convert` and
the DejaVu Sans Mono font, Debian packages `imagemagick` and `fonts-dejavu-core`):

    python3 resources/make_picture.py
    python3 resources/make_picture.py --source iRotate/Render.cpp --first-line 40

The picture is a 250 x 250 view of program text in syntax colours, taken from
one of rot3d's own sources (by default iRotate/Geometry.cpp from its first
#include), on a light page so that the black outline and the blue frame the
window draws over it stay visible. The build only embeds the committed .bmp;
run this again only to change the picture, and commit both.

The file is the plainest Windows bitmap: BITMAPFILEHEADER, a 40-byte
BITMAPINFOHEADER, 8 bits per pixel with a full 256-entry colour table,
uncompressed, rows padded to 4 bytes and stored bottom-up: 64,078 bytes.

ImageMagick draws each colour's text on its own grey layer (the other
characters blanked to spaces, so the monospace columns line up); this script
blends the layers onto the page and keeps the palette within 256 colours by
quantising the glyph edges' coverage.
"""

import argparse
import os
import re
import struct
import subprocess
import sys
import tempfile

SIZE = 250
FONT_DIR = "/usr/share/fonts/truetype/dejavu"
FONT = os.path.join(FONT_DIR, "DejaVuSansMono.ttf")
FONT_BOLD = os.path.join(FONT_DIR, "DejaVuSansMono-Bold.ttf")
POINT_SIZE = 9          # pixels: convert draws at 72 dots per inch
ADVANCE = 5             # hinted advance of DejaVu Sans Mono at 9 pixels
LINE_HEIGHT = 11        # the font's own 12 pixels, tightened by one
INTERLINE = -1
TOP_BASELINE = 10
LEVELS = 24             # coverage steps kept per colour (palette budget)

PAGE = (0xFB, 0xF8, 0xEF)
GUTTER = (0xEC, 0xE7, 0xD9)

# Colour of each class of token, and the font it is drawn in.
STYLES = {
    "plain":   ((0x2B, 0x2B, 0x2B), FONT),
    "keyword": ((0x7A, 0x1F, 0xA2), FONT_BOLD),
    "type":    ((0x00, 0x70, 0x7A), FONT),
    "func":    ((0x1F, 0x4F, 0xA8), FONT),
    "comment": ((0x5F, 0x8A, 0x3A), FONT),
    "number":  ((0xC0, 0x56, 0x1B), FONT),
    "string":  ((0xB0, 0x25, 0x2B), FONT),
    "preproc": ((0x8A, 0x5A, 0x00), FONT),
    "lineno":  ((0x9A, 0x94, 0x84), FONT),
}

KEYWORDS = set("""
alignas alignof and asm break case catch class co_await co_return co_yield
concept const consteval constexpr constinit const_cast continue decltype
default delete do dynamic_cast else enum explicit export extern false final
for friend goto if inline mutable namespace new noexcept not nullptr operator
or override private protected public reinterpret_cast requires return sizeof
static static_assert static_cast struct switch template this thread_local throw
true try typedef typeid typename union using virtual volatile while
""".split())

TYPES = set("""
void bool char char8_t char16_t char32_t wchar_t short int long float double
signed unsigned auto size_t ptrdiff_t int8_t int16_t int32_t int64_t uint8_t
uint16_t uint32_t uint64_t std vector string
""".split())

TOKEN = re.compile(r"""
    (?P<comment>//.*|/\*.*?(\*/|$))
  | (?P<string>"(\\.|[^"\\])*"?|'(\\.|[^'\\])*'?)
  | (?P<number>(\d[\d']*\.?[\d']*|\.\d[\d']*)([eE][+-]?\d+)?[uUlLfF]*|0[xX][0-9a-fA-F']+[uUlL]*)
  | (?P<ident>[A-Za-z_]\w*)
  | (?P<space>\s+)
  | (?P<other>.)
""", re.VERBOSE)


def classify_ident(word, rest):
    if word in KEYWORDS:
        return "keyword"
    if word in TYPES or re.fullmatch(r"[TQE][A-Z]\w*", word):
        return "type"
    if rest.lstrip().startswith("("):
        return "func"
    return "plain"


def highlight(lines):
    """Per line, a list of (class, text) spans covering the whole line.

    A small C++ lexer: block comments may span lines; a preprocessor line shows
    its directive in its own colour and an #include's file name as a string.
    """
    result = []
    in_block = False
    for line in lines:
        spans = []
        pos = 0
        if in_block:
            end = line.find("*/")
            stop = len(line) if end < 0 else end + 2
            spans.append(("comment", line[:stop]))
            pos = stop
            in_block = end < 0
        stripped = line[pos:].lstrip()
        if pos == 0 and stripped.startswith("#"):
            m = re.match(r"(\s*#\s*\w*)(\s*)(<[^>]*>)?", line)
            spans.append(("preproc", m.group(1)))
            spans.append(("plain", m.group(2)))
            if m.group(3):
                spans.append(("string", m.group(3)))
            pos = m.end()
        while pos < len(line):
            m = TOKEN.match(line, pos)
            kind = m.lastgroup
            text = m.group(0)
            if kind == "comment":
                if text.startswith("/*") and not text.endswith("*/"):
                    in_block = True
            elif kind == "ident":
                kind = classify_ident(text, line[m.end():])
            elif kind in ("space", "other"):
                kind = "plain"
            spans.append((kind, text))
            pos = m.end()
        result.append(spans)
    return result


def annotate_text(text):
    # convert reads "%" and "\" as escapes in annotations.
    return text.replace("\\", "\\\\").replace("%", "%%")


def render_layer(x, lines, font, path):
    """Draws lines of text white on black from x; returns the coverage.

    convert drops the blanks that open an annotation, so the text begins with
    a dot on a line of its own just above the picture: every shown line then
    keeps its leading blanks, and with them its columns.
    """
    text = "\n".join(["."] + lines)
    args = ["convert", "-size", f"{SIZE}x{SIZE}", "xc:black", "-font", font,
            "-pointsize", str(POINT_SIZE), "-interline-spacing", str(INTERLINE),
            "-fill", "white", "-annotate", f"+{x}+{TOP_BASELINE - LINE_HEIGHT}", annotate_text(text),
            "-depth", "8", "pgm:" + path]
    subprocess.run(args, check=True)
    with open(path, "rb") as f:
        data = f.read()
    # P5 header: magic, width, height, maximum, each followed by one blank.
    fields = data.split(maxsplit=4)
    if fields[0] != b"P5" or int(fields[1]) != SIZE or int(fields[2]) != SIZE or int(fields[3]) != 255:
        sys.exit(f"unexpected layer format from convert: {fields[:4]}")
    pixels = data[len(data) - SIZE * SIZE:]
    return pixels


def blend(bg, fg, level):
    a = level / (LEVELS - 1)
    return tuple(int(round(b + (f - b) * a)) for b, f in zip(bg, fg))


def make_picture(source, first_line, output):
    with open(source, encoding="utf-8") as f:
        all_lines = [l.rstrip("\n").expandtabs(4) for l in f]
    if first_line is None:
        first_line = next((i + 1 for i, l in enumerate(all_lines) if l.startswith("#include")), 1)
    visible = (SIZE - TOP_BASELINE) // LINE_HEIGHT + 2
    # Lex from the top so that a block comment open above the first line counts.
    spans_all = highlight(all_lines[:first_line - 1 + visible])
    spans = spans_all[first_line - 1:]
    numbers = range(first_line, first_line + len(spans))

    digits = max(2, len(str(numbers[-1] if len(numbers) else first_line)))
    gutter_width = digits * ADVANCE + 6
    code_x = gutter_width + 4

    # One text per class: that class's characters, blanks elsewhere.
    layers = {kind: (code_x, []) for kind in STYLES}
    layers["lineno"] = (2, [str(n).rjust(digits) for n in numbers])
    for line_spans in spans:
        for kind, (x, lines) in layers.items():
            if kind != "lineno":
                lines.append("".join(t if k == kind else " " * len(t) for k, t in line_spans).rstrip())

    coverage = {}
    with tempfile.TemporaryDirectory() as tmp:
        for kind, (x, lines) in layers.items():
            font = STYLES[kind][1]
            coverage[kind] = render_layer(x, lines, font, os.path.join(tmp, kind + ".pgm"))

    palette = []
    index_of = {}
    pixels = bytearray(SIZE * SIZE)
    kinds = list(STYLES)
    for i in range(SIZE * SIZE):
        x = i % SIZE
        bg = GUTTER if x < gutter_width else PAGE
        # Where glyphs of two classes touch, the stronger coverage wins.
        kind = max(kinds, key=lambda k: coverage[k][i])
        level = (coverage[kind][i] * (LEVELS - 1) + 127) // 255
        colour = blend(bg, STYLES[kind][0], level) if level else bg
        if colour not in index_of:
            index_of[colour] = len(palette)
            palette.append(colour)
        pixels[i] = index_of[colour]
    if len(palette) > 256:
        sys.exit(f"{len(palette)} colours do not fit a 256-entry colour table")
    palette += [(0, 0, 0)] * (256 - len(palette))

    write_bmp8(output, pixels, palette)
    return len(set(index_of))


def write_bmp8(path, pixels, palette):
    stride = (SIZE + 3) // 4 * 4
    table = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in palette)
    rows = []
    for y in range(SIZE - 1, -1, -1):          # bottom-up
        row = bytes(pixels[y * SIZE:(y + 1) * SIZE])
        rows.append(row + b"\0" * (stride - SIZE))
    image = b"".join(rows)
    offset = 14 + 40 + len(table)
    info = struct.pack("<IiiHHIIiiII", 40, SIZE, SIZE, 1, 8, 0, len(image), 3780, 3780, 256, 0)
    header = struct.pack("<2sIHHI", b"BM", offset + len(image), 0, 0, offset)
    data = header + info + table + image
    assert offset == 1078 and len(data) == 64078, (offset, len(data))
    with open(path, "wb") as f:
        f.write(data)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    root = os.path.dirname(here)
    parser = argparse.ArgumentParser(description="Make rot3d's built-in picture.")
    parser.add_argument("--source", default=os.path.join(root, "iRotate", "Geometry.cpp"),
                        help="source file to show (default: iRotate/Geometry.cpp)")
    parser.add_argument("--first-line", type=int, default=None,
                        help="first line shown, from 1 (default: the first #include)")
    parser.add_argument("--output", default=os.path.join(here, "picture.bmp"))
    args = parser.parse_args()
    if args.first_line is not None and args.first_line < 1:
        parser.error("--first-line counts from 1")
    colours = make_picture(args.source, args.first_line, args.output)
    print(f"{args.output}: {SIZE} x {SIZE}, 8 bits per pixel, {colours} colours used")


if __name__ == "__main__":
    main()
