# Type stubs for rot3d: the signatures of the package's functions (turn,
# plan and outline in front of the extension rot3d._rot3d's), Plan and the
# extension's exceptions and kernel.
from typing import NamedTuple, Optional, Sequence, Tuple, Literal, SupportsFloat, SupportsIndex, Union

import numpy as np
import numpy.typing as npt

__version__: str

_Rect = Union[Sequence[SupportsIndex], npt.NDArray[np.integer]]
_Angles = Sequence[SupportsFloat]
_Interpolation = Literal["bilinear", "nearest", "bicubic", "area"]

class Error(Exception): ...
class PlanError(Error): ...
class MemoryLimitError(Error): ...
class RenderError(Error): ...

class Plan(NamedTuple):
    left: int
    top: int
    right: int
    bottom: int
    width: int
    height: int
    @property
    def box(self) -> Tuple[int, int, int, int]: ...
    @property
    def shape(self) -> Tuple[int, int, int]: ...

def turn(
    picture: npt.NDArray[np.uint8],
    rect: Optional[_Rect] = None,
    angles: _Angles = (0, 0, 0),
    *,
    perspective: bool = False,
    view_depth: SupportsFloat = -500,
    interpolation: _Interpolation = "bilinear",
    smooth_edges: bool = False,
    bgr: bool = False,
    threads: SupportsIndex = 0,
) -> npt.NDArray[np.uint8]: ...
def plan(
    shape: Sequence[SupportsIndex],
    rect: Optional[_Rect] = None,
    angles: _Angles = (0, 0, 0),
    *,
    perspective: bool = False,
    view_depth: SupportsFloat = -500,
    interpolation: _Interpolation = "bilinear",
    smooth_edges: bool = False,
    bgr: bool = False,
    threads: SupportsIndex = 0,
) -> Plan: ...
def outline(
    shape: Sequence[SupportsIndex],
    rect: Optional[_Rect] = None,
    angles: _Angles = (0, 0, 0),
    *,
    perspective: bool = False,
    view_depth: SupportsFloat = -500,
    interpolation: _Interpolation = "bilinear",
    smooth_edges: bool = False,
    bgr: bool = False,
    threads: SupportsIndex = 0,
) -> npt.NDArray[np.float64]: ...
def kernel() -> str: ...
