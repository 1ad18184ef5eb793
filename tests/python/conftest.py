# Shared by the Python tests: pictures made here, written as PNG for
# rot3d-render, and rot3d-render run on them with its output read back.
import os
import struct
import subprocess
import zlib

import numpy as np
import pytest

RENDER = os.environ.get("ROT3D_RENDER", "")


def write_png(path, picture):
    """picture: (H, W) grey, (H, W, 3) RGB or (H, W, 4) RGBA, uint8."""
    picture = np.ascontiguousarray(picture)
    height, width = picture.shape[:2]
    channels = 1 if picture.ndim == 2 else picture.shape[2]
    colour_type = {1: 0, 3: 2, 4: 6}[channels]
    raw = b"".join(b"\0" + picture[y].tobytes() for y in range(height))

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data
                + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n"
                + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, colour_type, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def read_ppm(data):
    """The RGB array of a binary PPM (P6) as rot3d-render writes it."""
    fields = []
    pos = 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    assert fields[0] == b"P6" and fields[3] == b"255"
    width, height = int(fields[1]), int(fields[2])
    return np.frombuffer(data[pos + 1:], np.uint8).reshape(height, width, 3)


def typed(number):
    """A number as a user would type it: a float's repr, an integer's digits,
    NumPy's other floats as str() writes them (float32 33.3 is "33.3")."""
    if isinstance(number, float):
        return repr(float(number))
    return str(int(number)) if isinstance(number, (int, np.integer)) else str(number)


def command_line(rect=None, angles=(0, 0, 0), *, perspective=False, view_depth=-500,
                 interpolation="bilinear", smooth_edges=False, threads=0, bgr=False):
    """rot3d-render's options for the same request; numbers as a user types them."""
    args = ["--angles", ",".join(typed(a) for a in angles),
            "--view-depth", typed(view_depth), "--interpolation", interpolation]
    if rect is not None:
        args += ["--rect", ",".join(str(int(v)) for v in rect)]
    if perspective:
        args.append("--perspective")
    if smooth_edges:
        args.append("--smooth-edges")
    return args


@pytest.fixture
def render(tmp_path):
    """Runs rot3d-render on a picture; gives (RGB array, None) or (None, its one-line reason)."""
    assert RENDER, "ROT3D_RENDER names the rot3d-render to compare with"

    def run(picture, **options):
        source = tmp_path / "in.png"
        write_png(source, picture)
        done = subprocess.run([RENDER, *command_line(**options), "--format", "ppm", str(source), "-"],
                              capture_output=True, check=False)
        if done.returncode != 0:
            line = done.stderr.decode().strip()
            assert line.startswith("rot3d-render: ") and "\n" not in line
            return None, line[len("rot3d-render: "):]
        return read_ppm(done.stdout), None

    return run
