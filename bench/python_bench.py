#!/usr/bin/env python3
"""rot3d.turn against OpenCV on NumPy arrays, run by hand:

    PYTHONPATH=build/python /usr/bin/python3 bench/python_bench.py

For 1000 x 1000 and 4000 x 3000 RGB arrays, one thread each, medians of
interleaved repetitions (rot3d, then OpenCV, then again), call overhead
included: rot3d.turn about Z against cv2.warpAffine with the same turn, and
rot3d.turn in perspective against cv2.warpPerspective taking the same four
corners to the same box; both bilinear, white outside the picture. Then
Python's share of a 1000 x 1000 call: the time of the whole call less the
renderer's own (rot3d.turn with every argument checked, the array wrapped
and the result handed back, against the same rendering with Python's part
left out, estimated by a 1 x 1 selection's call, which is nearly all
overhead).
"""
import statistics
import sys
import time

import cv2
import numpy as np

import rot3d

REPEATS = int(sys.argv[1]) if len(sys.argv) > 1 else 15


def timed(call):
    start = time.perf_counter()
    call()
    return time.perf_counter() - start


def interleaved(calls):
    """Median seconds of each call, the calls taken in turn, REPEATS times."""
    for call in calls:  # warm up: the kernel's choice, first-touch pages
        call()
    times = [[] for _ in calls]
    for _ in range(REPEATS):
        for i, call in enumerate(calls):
            times[i].append(timed(call))
    return [statistics.median(t) for t in times]


def affine_case(picture, angle):
    height, width = picture.shape[:2]
    plan = rot3d.plan(picture.shape, angles=(0, 0, angle))
    # The selection's centre stays where it is; OpenCV's angle is anticlockwise.
    matrix = cv2.getRotationMatrix2D((width / 2 - 0.5, height / 2 - 0.5), -angle, 1.0)
    matrix[0, 2] -= plan.left
    matrix[1, 2] -= plan.top

    def ours():
        return rot3d.turn(picture, angles=(0, 0, angle), threads=1)

    def theirs():
        return cv2.warpAffine(picture, matrix, (plan.width, plan.height), flags=cv2.INTER_LINEAR,
                              borderMode=cv2.BORDER_CONSTANT, borderValue=(255, 255, 255))
    return ours, theirs


def perspective_case(picture, angles, depth):
    height, width = picture.shape[:2]
    plan = rot3d.plan(picture.shape, angles=angles, perspective=True, view_depth=depth)
    corners = rot3d.outline(picture.shape, angles=angles, perspective=True, view_depth=depth)[:4]
    source = np.float32([[0, 0], [0, height], [width, height], [width, 0]])
    target = np.float32(corners - [plan.left, plan.top])
    matrix = cv2.getPerspectiveTransform(source, target)

    def ours():
        return rot3d.turn(picture, angles=angles, perspective=True, view_depth=depth, threads=1)

    def theirs():
        return cv2.warpPerspective(picture, matrix, (plan.width, plan.height), flags=cv2.INTER_LINEAR,
                                   borderMode=cv2.BORDER_CONSTANT, borderValue=(255, 255, 255))
    return ours, theirs


def main():
    cv2.setNumThreads(1)
    rng = np.random.default_rng(1)
    print(f"rot3d {rot3d.__version__}, kernel {rot3d.kernel()}, OpenCV {cv2.__version__}, "
          f"medians of {REPEATS} interleaved repetitions, one thread each")
    print(f"{'case':40} {'rot3d ms':>9} {'OpenCV ms':>10} {'ratio':>6}")
    for height, width in ((1000, 1000), (3000, 4000)):
        picture = rng.integers(0, 256, (height, width, 3), dtype=np.uint8)
        for name, (ours, theirs) in (
                (f"about Z 30 deg, {width} x {height}", affine_case(picture, 30)),
                (f"perspective 20,25,0, {width} x {height}",
                 perspective_case(picture, (20, 25, 0), -2 * max(width, height)))):
            a, b = interleaved([ours, theirs])
            print(f"{name:40} {a * 1e3:9.2f} {b * 1e3:10.2f} {a / b:6.2f}")

    picture = rng.integers(0, 256, (1000, 1000, 3), dtype=np.uint8)
    whole, tiny = interleaved([lambda: rot3d.turn(picture, angles=(0, 0, 30), threads=1),
                               lambda: rot3d.turn(picture, rect=(0, 0, 1, 1), angles=(0, 0, 30), threads=1)])
    print(f"Python's share of a 1000 x 1000 call: {tiny * 1e6:.1f} us of {whole * 1e3:.2f} ms "
          f"({100 * tiny / whole:.2f} %; the 1 x 1 call is an upper bound on the overhead)")


if __name__ == "__main__":
    main()
