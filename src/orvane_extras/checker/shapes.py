"""Placements and world bounding boxes of geometry objects, for the checks that compare them."""

from __future__ import annotations

from dataclasses import dataclass

import numpy as np
from numpy.typing import NDArray

Matrix = NDArray[np.float64]  # 4×4, acting on row vectors (x, y, z, 1), translation in row 3

IDENTITY: Matrix = np.eye(4)


@dataclass(frozen=True, slots=True)
class Bounds:
    """An axis-aligned box in world coordinates."""

    lo: tuple[float, float, float]
    hi: tuple[float, float, float]

    def union(self, other: Bounds) -> Bounds:
        return Bounds(
            tuple(min(a, b) for a, b in zip(self.lo, other.lo, strict=True)),  # type: ignore[arg-type]
            tuple(max(a, b) for a, b in zip(self.hi, other.hi, strict=True)),  # type: ignore[arg-type]
        )

    def intersection(self, other: Bounds) -> Bounds | None:
        lo = tuple(max(a, b) for a, b in zip(self.lo, other.lo, strict=True))
        hi = tuple(min(a, b) for a, b in zip(self.hi, other.hi, strict=True))
        if any(a > b for a, b in zip(lo, hi, strict=True)):
            return None
        return Bounds(lo, hi)  # type: ignore[arg-type]

    def padded(self, amount: float) -> Bounds:
        return Bounds(
            tuple(v - amount for v in self.lo),  # type: ignore[arg-type]
            tuple(v + amount for v in self.hi),  # type: ignore[arg-type]
        )


def placed_box(context: Matrix, lo: NDArray[np.float64], hi: NDArray[np.float64]) -> Bounds:
    """The world box of a local box [lo, hi] mapped by `context`."""
    corners = np.array(
        [[x, y, z, 1.0] for x in (lo[0], hi[0]) for y in (lo[1], hi[1]) for z in (lo[2], hi[2])]
    )
    with np.errstate(all="ignore"):
        mapped = corners @ context
        w = mapped[:, 3:4]
        points = np.where(w != 1.0, mapped[:, :3] / np.where(w == 0.0, np.nan, w), mapped[:, :3])
    low, high = np.nanmin(points, axis=0), np.nanmax(points, axis=0)
    return Bounds(
        (float(low[0]), float(low[1]), float(low[2])),
        (float(high[0]), float(high[1]), float(high[2])),
    )


def translation(v: NDArray[np.float64]) -> Matrix:
    m = np.eye(4)
    m[3, :3] = v
    return m


def keeps_axis_aligned(context: Matrix, axis: int) -> bool:
    """The placement maps local axis `axis` onto world axis `axis` without shearing across it."""
    eps = 2.0**-23
    return all(
        abs(context[axis, b]) < eps and abs(context[b, axis]) < eps
        for b in ((axis + 1) % 3, (axis + 2) % 3)
    )


def in_plane_axes(axis: int) -> tuple[int, int]:
    """The world axes of an extrusion's in-plane coordinates (u, v) along `axis`."""
    u, v = [a for a in range(3) if a != axis]
    return u, v
