# rot3d.turn, plan and outline against rot3d-render: the same bytes for the
# same picture and options, whatever the array's shape, layout and order; the
# same reasons for what both refuse; and the rendering without the GIL.
import doctest
import inspect
import signal
import sys
import threading
from decimal import Decimal

import numpy as np
import pytest

import rot3d

RNG = np.random.default_rng(24)
RGB = RNG.integers(0, 256, (37, 53, 3), dtype=np.uint8)
GREY = RNG.integers(0, 256, (41, 29), dtype=np.uint8)
RGBA = RNG.integers(0, 256, (33, 47, 4), dtype=np.uint8)
RGBA[:5, :, 3] = 0      # rows wholly transparent and wholly opaque,
RGBA[5:10, :, 3] = 255  # the rest of every alpha
BIG = RNG.integers(0, 256, (90, 120, 3), dtype=np.uint8)

# (name, picture, the picture as written for rot3d-render, options)
CASES = [
    ("rgb", RGB, RGB, dict(angles=(10, 20, 30))),
    ("rgb whole numbers and decimals", RGB, RGB, dict(angles=(0.1, -33.3, 271.25))),
    ("grey", GREY, GREY, dict(angles=(0, 0, 33.3))),
    ("rgba over white", RGBA, RGBA, dict(angles=(15, -25, 40))),
    ("rgba perspective", RGBA, RGBA, dict(angles=(30, 20, 5), perspective=True, view_depth=-90)),
    ("rows of a larger array", BIG[7:60, 11:100], BIG[7:60, 11:100].copy(), dict(angles=(5, 10, 15))),
    ("every other pixel", BIG[::2, 1::3], BIG[::2, 1::3].copy(), dict(angles=(20, 0, 45))),
    ("flipped", BIG[::-1, ::-1], BIG[::-1, ::-1].copy(), dict(angles=(0, 30, 10))),
    ("column-major", np.asfortranarray(RGB), RGB, dict(angles=(12, 34, 56))),
    ("grey view", BIG[3:50, 4:70, 1], BIG[3:50, 4:70, 1].copy(), dict(angles=(40, 0, 0))),
    ("rect past the picture", RGB, RGB, dict(rect=(-10, 40, 60, -5), angles=(0, 0, 20))),
    ("perspective", BIG, BIG, dict(rect=(10, 5, 100, 80), angles=(35, -20, 10),
                                   perspective=True, view_depth=-150)),
    ("nearest", RGB, RGB, dict(angles=(20, 20, 20), interpolation="nearest")),
    ("bicubic", BIG, BIG, dict(angles=(0, 0, 17), interpolation="bicubic")),
    ("area shrinking", BIG, BIG, dict(angles=(70, 60, 10), interpolation="area")),
    ("smooth edges", RGB, RGB, dict(angles=(10, 20, 30), smooth_edges=True)),
    ("smooth edges in perspective", BIG, BIG, dict(angles=(25, 25, 0), perspective=True,
                                                   view_depth=-200, smooth_edges=True,
                                                   interpolation="bicubic")),
    ("three threads", BIG, BIG, dict(angles=(5, 50, 5), threads=3)),
    # Numbers as typed: an integer a double cannot hold, NumPy's float32.
    ("a whole number past a double", RGB, RGB, dict(angles=(0, 0, 2**53 + 1))),
    ("float32 as typed", RGB, RGB, dict(angles=(np.float32(33.3), np.float32(0.7), 0),
                                        view_depth=np.float32(-480.5))),
    ("interpolation in any case", BIG, BIG, dict(angles=(0, 0, 17), interpolation="BiCubic")),
]


@pytest.mark.parametrize("name,picture,written,options", CASES, ids=[c[0] for c in CASES])
def test_turn_gives_rot3d_renders_bytes(render, name, picture, written, options):
    expected, reason = render(written, **options)
    assert reason is None
    turned = rot3d.turn(picture, **options)
    assert turned.dtype == np.uint8 and turned.flags.c_contiguous
    assert turned.shape == expected.shape
    assert np.array_equal(turned, expected)
    box = rot3d.plan(picture.shape, **options)
    assert box.shape == turned.shape


def test_results_in_reused_memory_hold_only_their_own_bytes(render):
    # Results of 8 MiB or more are mapped, and the memory of one released is
    # kept for the next: a result must neither show bytes of the one before
    # it nor change one the caller still holds.
    first = RNG.integers(0, 256, (1200, 1400, 3), dtype=np.uint8)
    second = 255 - first
    expected, reason = render(first, angles=(0, 0, 30))
    assert reason is None and expected.nbytes >= 8 << 20
    released = rot3d.turn(second, angles=(0, 0, 30))
    del released
    assert np.array_equal(rot3d.turn(first, angles=(0, 0, 30)), expected)
    held = rot3d.turn(second, angles=(0, 0, 30))
    kept = held.copy()
    assert np.array_equal(rot3d.turn(first, angles=(0, 0, 30)), expected)
    assert np.array_equal(held, kept)


def test_an_object_that_offers_an_array_is_turned_as_that_array():
    class Offered:  # as a PIL image or a CPU tensor offers its pixels
        def __init__(self, array):
            self.__array_interface__ = array.__array_interface__
            self.keep = array

    options = dict(angles=(10, 20, 30))
    assert np.array_equal(rot3d.turn(Offered(RGB), **options), rot3d.turn(RGB, **options))


@pytest.mark.parametrize("picture", [RGB, RGBA], ids=["bgr", "bgra"])
def test_bgr_is_the_same_turn_in_the_other_order(render, picture):
    options = dict(angles=(20, 10, 30), perspective=True, view_depth=-100)
    expected, _ = render(picture, **options)
    swapped = picture.copy()
    swapped[..., :3] = picture[..., 2::-1]
    turned = rot3d.turn(swapped, bgr=True, **options)
    assert np.array_equal(turned[..., ::-1], expected)


def test_the_picture_is_left_as_it_was():
    picture = BIG.copy()
    rot3d.turn(picture[5:80, 5:110], angles=(10, 10, 10), smooth_edges=True)
    assert np.array_equal(picture, BIG)


def test_plan_and_outline_place_the_result():
    plan = rot3d.plan((100, 200, 3), angles=(0, 0, 90))
    assert plan == (50, -50, 150, 150, 100, 200)
    assert plan.box == (50, -50, 150, 150)
    points = rot3d.outline((100, 200), angles=(0, 0, 90))
    assert points.shape == (5, 2) and np.array_equal(points[0], points[-1])
    assert points[:, 0].min() == plan.left and points[:, 1].max() == plan.bottom
    # Nothing of the selection in front of the eye: no outline, an empty box.
    behind = dict(angles=(89.9, 0, 0), perspective=True, view_depth=-1)
    assert rot3d.outline((10, 10), **behind).shape[1] == 2


def test_plan_of_an_empty_selection_is_empty_and_turn_refuses_it(render):
    assert rot3d.plan(RGB.shape, rect=(5, 5, 5, 20)).width == 0
    _, reason = render(RGB, rect=(5, 5, 5, 20))
    with pytest.raises(rot3d.PlanError) as caught:
        rot3d.turn(RGB, rect=(5, 5, 5, 20))
    assert str(caught.value) == reason


# Refusals rot3d-render shares: the very same line.
SHARED = [
    ("selection span", dict(rect=(-2147483648, 0, 2147483647, 10)), rot3d.PlanError),
    ("box beyond 32 bits", dict(rect=(2147483000, 0, 2147483647, 2000), angles=(0, 0, 45)), rot3d.PlanError),
    ("nothing to render", dict(rect=(0, 3, 10, 3)), rot3d.PlanError),
]


@pytest.mark.parametrize("name,options,error", SHARED, ids=[s[0] for s in SHARED])
def test_renderer_refusals_read_as_rot3d_render_reads(render, name, options, error):
    _, reason = render(RGB, **options)
    assert reason is not None
    with pytest.raises(error) as caught:
        rot3d.turn(RGB, **options)
    assert isinstance(caught.value, rot3d.Error)
    assert str(caught.value) == reason


# Arguments rot3d-render would refuse, in its words with the Python names.
BAD = [
    (dict(picture=[[1, 2], [3, 4]]), TypeError, "picture: a list is not a NumPy array of uint8"),
    (dict(picture=RGB.astype(np.float32)), TypeError, "picture: dtype float32 is not uint8"),
    (dict(picture=RGB.astype(np.int8)), TypeError, "picture: dtype int8 is not uint8"),
    (dict(picture=np.zeros((4, 4, 2), np.uint8)), ValueError,
     "picture: shape (4, 4, 2) is not (H, W), (H, W, 3) or (H, W, 4)"),
    (dict(picture=np.zeros(7, np.uint8)), ValueError, "picture: shape (7,) is not (H, W), (H, W, 3) or (H, W, 4)"),
    (dict(picture=np.zeros((0, 4, 3), np.uint8)), ValueError, "picture: shape (0, 4, 3) holds no pixel"),
    (dict(angles=(0, float("nan"), 0)), ValueError, "angles: nan is not a finite number"),
    (dict(angles=(0, 0, float("-inf"))), ValueError, "angles: -inf is not a finite number"),
    (dict(angles=(0, 0, Decimal("1e99999"))), ValueError,
     "angles: Decimal('1E+99999') is too large or too small a number"),
    (dict(angles=(0, 0, 10**5000)), ValueError, "angles: a whole number of 16610 bits is too large or too small a number"),
    (dict(angles=(0, "30", 0)), TypeError, "angles: '30' is not a number"),
    (dict(angles=(1, 2)), ValueError, "angles takes three numbers (x, y, z), not (1, 2)"),
    (dict(view_depth=float("inf")), ValueError, "view_depth: inf is not a finite number"),
    (dict(perspective=True, view_depth=0), ValueError,
     "perspective needs a view_depth below 0, the view point in front of the picture"),
    (dict(perspective=True, view_depth=12.5), ValueError,
     "perspective needs a view_depth below 0, the view point in front of the picture"),
    (dict(rect=(0, 0, 10)), ValueError, "rect takes four whole numbers (left, top, right, bottom), not (0, 0, 10)"),
    (dict(rect=(0, 0, 10.5, 4)), TypeError, "rect: 10.5 is not a whole number"),
    (dict(rect=(1.5, 0, 3, 4.5)), TypeError, "rect: 1.5 is not a whole number"),
    (dict(rect=(0, 0, 2**31, 4)), ValueError, "rect: 2147483648 is outside the 32-bit range"),
    (dict(interpolation="cubic"), ValueError, "interpolation: 'cubic' is not one of nearest, bilinear, bicubic, area"),
    (dict(interpolation=2), TypeError, "interpolation: 2 is not a name"),
    (dict(interpolation="bilinear\0junk"), ValueError,
     "interpolation: 'bilinear\\x00junk' is not one of nearest, bilinear, bicubic, area"),
    (dict(interpolation="\udcff"), ValueError, "interpolation: '\\udcff' is not one of nearest, bilinear, bicubic, area"),
    (dict(perspective="no"), TypeError, "perspective: 'no' is not True or False"),
    (dict(smooth_edges=None), TypeError, "smooth_edges: None is not True or False"),
    (dict(bgr=1), TypeError, "bgr: 1 is not True or False"),
    (dict(threads=True), TypeError, "threads: True is not a whole number"),
    (dict(threads=-1), ValueError, "threads: -1 is not a whole number from 0 to 1024"),
    (dict(threads=1025), ValueError, "threads: 1025 is not a whole number from 0 to 1024"),
]


@pytest.mark.parametrize("options,error,text", BAD, ids=[b[2] for b in BAD])
def test_bad_arguments_are_refused_with_their_reason(options, error, text):
    options = dict(options)
    picture = options.pop("picture", RGB)
    with pytest.raises(error) as caught:
        rot3d.turn(picture, **options)
    assert str(caught.value) == text
    if "picture" not in text:  # plan and outline read the same arguments
        for call in (rot3d.plan, rot3d.outline):
            with pytest.raises(error, match="^" + __import__("re").escape(text) + "$"):
                call(RGB.shape, **options)


def test_the_functions_show_their_arguments_and_refuse_others_as_python_does():
    options = ["rect", "angles", "perspective", "view_depth", "interpolation", "smooth_edges", "bgr", "threads"]
    for function, first in ((rot3d.turn, RGB), (rot3d.plan, RGB.shape), (rot3d.outline, RGB.shape)):
        assert list(inspect.signature(function).parameters)[1:] == options
        assert function.__doc__ and not function.__doc__.startswith(function.__name__ + "(")
        with pytest.raises(TypeError, match=r"got an unexpected keyword argument 'depth'$"):
            function(first, depth=-500)
        with pytest.raises(TypeError, match=r"missing 1 required positional argument"):
            function()
    for error in (rot3d.Error, rot3d.PlanError, rot3d.MemoryLimitError, rot3d.RenderError):
        assert error.__doc__


def test_a_picture_too_large_to_take_in_is_refused_at_once(capfd):
    # A broadcast array is copied before it is rendered: weighed first, it
    # is refused in its own words, and Qt is never asked for the memory.
    for huge in (np.broadcast_to(np.uint8(7), (2**30, 2**30, 3)), np.broadcast_to(np.uint8(7), (2**30, 2**30))):
        with pytest.raises(rot3d.MemoryLimitError) as caught:
            rot3d.turn(huge, rect=(0, 0, 10, 10))
        assert str(caught.value) == ("the picture of 1073741824 x 1073741824 pixels is more than this program "
                                     "will hold in memory: Out of system resources")
    assert capfd.readouterr().err == ""


LARGE = dict(angles=(20, 30, 40), perspective=True, view_depth=-900, interpolation="bicubic", smooth_edges=True)


def test_a_large_box_renders_alike_in_bands_and_whole():
    # On the main thread a box of more than two bands renders band by band,
    # so that Ctrl+C can stop it; on any other thread it renders whole.
    picture = RNG.integers(0, 256, (1100, 1400, 3), dtype=np.uint8)
    banded = rot3d.turn(picture, **LARGE)
    assert banded.shape[0] * banded.shape[1] > 2 * 2**20
    whole = []
    thread = threading.Thread(target=lambda: whole.append(rot3d.turn(picture, **LARGE)))
    thread.start()
    thread.join()
    assert np.array_equal(banded, whole[0])


def test_an_interrupt_during_a_rendering_leaves_the_module_as_it_was():
    picture = RNG.integers(0, 256, (1100, 1400, 3), dtype=np.uint8)
    before = rot3d.turn(picture, **LARGE)
    go = threading.Event()
    main = threading.get_ident()
    sender = threading.Thread(target=lambda: (go.wait(), signal.pthread_kill(main, signal.SIGINT)))
    sender.start()
    with pytest.raises(KeyboardInterrupt):
        go.set()
        rot3d.turn(picture, **LARGE)
        sender.join()  # the signal is pending now: raised before the block ends
        for _ in range(1000):
            pass
    sender.join()
    assert np.array_equal(rot3d.turn(picture, **LARGE), before)


def test_the_rendering_lets_other_threads_run():
    # With a switch interval far longer than the call, another thread runs
    # during the call only if the call itself lets go of the GIL.
    picture = np.zeros((1500, 1500, 3), np.uint8)
    go, ran = threading.Event(), threading.Event()

    def other():
        go.wait()
        ran.set()

    thread = threading.Thread(target=other)
    thread.start()
    interval = sys.getswitchinterval()
    sys.setswitchinterval(1000)
    try:
        go.set()
        rot3d.turn(picture, angles=(20, 30, 40), interpolation="bicubic", threads=1)
        ran_during_the_call = ran.is_set()
    finally:
        sys.setswitchinterval(interval)
        thread.join()
    assert ran_during_the_call


def test_docstring_examples():
    failures = 0
    for item in (rot3d, rot3d.turn, rot3d.plan, rot3d.outline, rot3d.kernel):
        finder = doctest.DocTestFinder(recurse=False)
        for test in finder.find(item, getattr(item, "__name__", "rot3d"), globs={}):
            failures += doctest.DocTestRunner().run(test).failed
    assert failures == 0
