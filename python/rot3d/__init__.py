"""rot3d: turn a rectangular part of a picture in three dimensions.

The renderer of the rot3d program on NumPy arrays. Every byte it gives is
defined (in x87 extended precision) and is the byte ``rot3d-render`` writes
for the same picture and options.

Functions
---------
turn
    The turned selection of a picture, as an (h, w, 3) uint8 array.
plan
    Where the turned selection's box lies and how large it is.
outline
    The turned selection's projected outline.
kernel
    The renderer's kernel in this process.

Exceptions
----------
Error
    The renderer's own refusals: PlanError, MemoryLimitError, RenderError.
    Bad arguments raise TypeError and ValueError.

Examples
--------
>>> import numpy as np, rot3d
>>> picture = np.full((300, 400, 3), 200, np.uint8)
>>> rot3d.turn(picture, angles=(0, 30, 0)).shape
(300, 348, 3)
"""

from typing import NamedTuple, Tuple

import numpy as _np

from . import _rot3d
from ._rot3d import Error, MemoryLimitError, PlanError, RenderError, kernel
from ._rot3d import __version__, _plan

__all__ = ["turn", "plan", "outline", "kernel", "Plan",
           "Error", "PlanError", "MemoryLimitError", "RenderError"]
# Named as the package names them, in tracebacks and help().
for _item in (Error, PlanError, MemoryLimitError, RenderError, kernel):
    _item.__module__ = __name__
del _item


def _documented_as(extension_function):
    """Gives a function the extension function's docstring, less its first
    line (the signature, which the function's own replaces in help())."""
    def document(function):
        function.__doc__ = extension_function.__doc__.split("\n\n", 1)[1]
        return function
    return document


# Python functions in front of the extension's, so that inspect.signature,
# help() and editors see their arguments, and a missing or unknown one is
# refused as Python refuses it.
@_documented_as(_rot3d._turn)
def turn(picture, rect=None, angles=(0, 0, 0), *, perspective=False, view_depth=-500,
         interpolation="bilinear", smooth_edges=False, bgr=False, threads=0):
    # An object that offers itself as an array (a PIL image, a tensor on the
    # CPU) is taken as that array; anything else is refused as it is.
    if not isinstance(picture, _np.ndarray) and (hasattr(picture, "__array_interface__")
                                                 or hasattr(picture, "__array__")):
        picture = _np.asarray(picture)
    return _rot3d._turn(picture, rect, angles, perspective=perspective, view_depth=view_depth,
                        interpolation=interpolation, smooth_edges=smooth_edges, bgr=bgr, threads=threads)


@_documented_as(_rot3d._outline)
def outline(shape, rect=None, angles=(0, 0, 0), *, perspective=False, view_depth=-500,
            interpolation="bilinear", smooth_edges=False, bgr=False, threads=0):
    return _rot3d._outline(shape, rect, angles, perspective=perspective, view_depth=view_depth,
                           interpolation=interpolation, smooth_edges=smooth_edges, bgr=bgr, threads=threads)


class Plan(NamedTuple):
    """The box a turn fills, in picture pixels, and its size.

    Attributes
    ----------
    left, top, right, bottom : int
        The box; the result's pixel (0, 0) lies at (left, top).
    width, height : int
        right - left and bottom - top: the result's size.
    """

    left: int
    top: int
    right: int
    bottom: int
    width: int
    height: int

    @property
    def box(self) -> Tuple[int, int, int, int]:
        """(left, top, right, bottom)."""
        return (self.left, self.top, self.right, self.bottom)

    @property
    def shape(self) -> Tuple[int, int, int]:
        """(height, width, 3): the shape `turn` returns."""
        return (self.height, self.width, 3)


def plan(shape, rect=None, angles=(0, 0, 0), *, perspective=False, view_depth=-500,
         interpolation="bilinear", smooth_edges=False, bgr=False, threads=0) -> Plan:
    """Where a turn's box lies and how large it is, without rendering it.

    Takes the arguments of `turn` with the picture's shape in place of the
    picture (the ones that do not move the box are checked and not used, so
    that one dictionary of options serves `turn`, `plan` and `outline`).

    Parameters
    ----------
    shape : tuple of int
        The picture's shape, ``picture.shape``: (H, W), (H, W, 3) or (H, W, 4).
    rect, angles, perspective, view_depth, interpolation, smooth_edges, bgr, threads
        As for `turn`.

    Returns
    -------
    Plan
        The box (left, top, right, bottom) and its width and height; a box
        that covers no pixel has a width or height of 0 (`turn` refuses it).

    Raises
    ------
    TypeError, ValueError, rot3d.PlanError
        As `turn` raises them.

    Examples
    --------
    >>> import rot3d
    >>> rot3d.plan((100, 200, 3), angles=(0, 0, 90))
    Plan(left=50, top=-50, right=150, bottom=150, width=100, height=200)
    >>> rot3d.plan((100, 200), angles=(0, 0, 90)).shape
    (200, 100, 3)
    """
    return Plan(*_plan(shape, rect, angles, perspective=perspective, view_depth=view_depth,
                       interpolation=interpolation, smooth_edges=smooth_edges, bgr=bgr,
                       threads=threads))
