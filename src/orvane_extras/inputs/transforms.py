"""4×4 placement matrices acting on column vectors (x, y, z, 1), translation in the fourth
column, as the "transform" of a "Transformed" geometry holds them. Lengths in micrometres, angles
in radians."""

from __future__ import annotations

import math
from collections.abc import Sequence

import numpy as np
from numpy.typing import ArrayLike, NDArray

from orvane_extras.inputs._base import axis_index

Matrix = NDArray[np.float64]


def translation(offset: Sequence[float]) -> Matrix:
    m = np.eye(4)
    m[:3, 3] = offset
    return m


def rotation(
    axis: str | Sequence[float], angle: float, about: Sequence[float] = (0, 0, 0)
) -> Matrix:
    """A right-handed turn by `angle` about `axis` ("x", "y", "z" or a vector) through `about`."""
    if isinstance(axis, str):
        direction = np.zeros(3)
        direction[axis_index(axis)] = 1.0
    else:
        direction = np.asarray(axis, dtype=np.float64)
    length = float(np.linalg.norm(direction))
    if not length > 0 or not math.isfinite(length):
        raise ValueError(f"rotation axis must be a non-zero finite vector, got {axis}")
    k = direction / length
    cross = np.array([[0.0, -k[2], k[1]], [k[2], 0.0, -k[0]], [-k[1], k[0], 0.0]])
    m = np.eye(4)
    m[:3, :3] = (
        np.eye(3)
        + _exact(math.sin(angle)) * cross
        + (1 - _exact(math.cos(angle))) * (cross @ cross)
    )
    return _about(m, about)


def _exact(value: float) -> float:
    """sin and cos of multiples of π/2 as the exact 0 they stand for (cos(π/2) is 6e-17): the
    engine then sees a quarter turn keep the planes of the grid exactly."""
    return 0.0 if abs(value) < 1e-15 else value


def scaling(factor: float | Sequence[float], about: Sequence[float] = (0, 0, 0)) -> Matrix:
    """A scaling by one factor or one per axis, about the point `about`.

    With different factors per axis containment stays exact, but the engine picks the nearest
    face of a solid in its unscaled frame, so near edges the normals (and the averaging) can
    differ from those of the scaled solid described directly; prefer that where you can.
    """
    m = np.eye(4)
    m[:3, :3] = np.diag(np.broadcast_to(np.asarray(factor, dtype=np.float64), (3,)))
    return _about(m, about)


def _about(m: Matrix, point: Sequence[float]) -> Matrix:
    p = [float(v) for v in point]
    if not any(p):
        return m
    result: Matrix = np.linalg.multi_dot([translation(p), m, translation([-v for v in p])])
    return result


def as_matrix(value: ArrayLike) -> Matrix:
    return np.asarray(value, dtype=np.float64).reshape(4, 4)
