"""The rectilinear grid (primal boundaries per axis, in micrometres) and the subdomain table."""

from __future__ import annotations

import math
from collections.abc import Mapping, Sequence
from typing import Annotated, Any

import numpy as np
from numpy.typing import ArrayLike, NDArray
from pydantic import BeforeValidator, Field, field_validator

from orvane_extras.inputs._base import AXES, InputModel

Float32Array = NDArray[np.float32]


def _boundaries(value: Any) -> Float32Array:
    exact = np.asarray(value, dtype=np.float64)
    if exact.ndim != 1 or exact.size < 2:
        raise ValueError(f"an axis needs at least two boundaries, got {exact.size}")
    bad = np.flatnonzero(~np.isfinite(exact))
    if bad.size:
        raise ValueError(f"boundary {bad[0]} must be a finite number, got {float(exact[bad[0]])}")
    with np.errstate(over="ignore"):
        rounded = exact.astype(np.float32)
    bad = np.flatnonzero(~np.isfinite(rounded))
    if bad.size:
        raise ValueError(f"boundary {bad[0]} ({exact[bad[0]]:g}) is beyond the float32 range")
    steps = np.flatnonzero(np.diff(rounded) <= 0)
    if steps.size:
        i = int(steps[0])
        values = exact.tolist()
        if values[i + 1] > values[i]:
            raise ValueError(
                f"boundaries {i} and {i + 1} ({values[i]!r} and {values[i + 1]!r}) coincide after "
                f"rounding to float32 ({float(rounded[i])!r}): make the cell wider than the "
                "float32 spacing at that coordinate"
            )
        raise ValueError(
            f"boundaries must increase strictly: boundary {i + 1} ({values[i + 1]!r}) follows "
            f"{values[i]!r}"
        )
    rounded.flags.writeable = False
    return rounded


class Axis(InputModel):
    """The primal boundaries of one axis, stored as float32 like the input file: at least two,
    finite and strictly increasing after the rounding."""

    boundaries: Annotated[Float32Array, BeforeValidator(_boundaries)]

    def __init__(self, boundaries: ArrayLike, **data: Any) -> None:
        super().__init__(**{"boundaries": boundaries, **data})

    @classmethod
    def from_boundaries(cls, values: ArrayLike) -> Axis:
        return cls(values)

    @classmethod
    def uniform(cls, lower: float, upper: float, cells: int) -> Axis:
        """`cells` equal cells from `lower` to `upper`."""
        if not (isinstance(cells, int) and cells >= 1):
            raise ValueError(f"cells must be a whole number ≥ 1, got {cells!r}")
        return cls(np.linspace(lower, upper, cells + 1, dtype=np.float32))

    @classmethod
    def graded(
        cls, positions: Sequence[float], steps: Sequence[float], max_ratio: float | None = None
    ) -> Axis:
        """Boundaries whose step is about `steps[i]` at `positions[i]` and changes linearly in
        between.

        The positions (increasing; the first and last are the ends of the axis) are all
        boundaries: each interval between two of them gets a whole number of cells. With
        `max_ratio`, a grid in which two neighbouring cells differ by more than that factor is
        refused. Example: fine cells of 0.01 around 0 in a coarse grid of 0.1 from −2 to 2:
        ``Axis.graded([-2, -0.2, 0.2, 2], [0.1, 0.01, 0.01, 0.1])``.
        """
        p = np.asarray(positions, dtype=np.float64)
        h = np.asarray(steps, dtype=np.float64)
        if p.ndim != 1 or p.size < 2 or h.shape != p.shape:
            raise ValueError(
                "graded axes need at least two positions and one step per position, got "
                f"{p.size} positions and {h.size} steps"
            )
        if not (np.all(np.isfinite(p)) and np.all(np.diff(p) > 0)):
            raise ValueError(f"positions must be finite and increasing, got {p.tolist()}")
        if not (np.all(np.isfinite(h)) and np.all(h > 0)):
            raise ValueError(f"steps must be finite and > 0, got {h.tolist()}")
        boundaries = [p[0]]
        for i in range(p.size - 1):
            boundaries.extend(_graded_interval(p[i], p[i + 1], h[i], h[i + 1]))
        values = np.array(boundaries)
        if max_ratio is not None:
            widths = np.diff(values)
            ratio = np.maximum(widths[1:] / widths[:-1], widths[:-1] / widths[1:])
            if ratio.size and ratio.max() > max_ratio:
                k = int(ratio.argmax())
                raise ValueError(
                    f"cells {k} and {k + 1} differ by a factor {ratio[k]:.3g} > max_ratio "
                    f"{max_ratio:g}: move the positions apart or bring their steps closer"
                )
        return cls(values)

    @property
    def cells(self) -> int:
        return int(self.boundaries.size - 1)

    @property
    def lower(self) -> float:
        return float(self.boundaries[0])

    @property
    def upper(self) -> float:
        return float(self.boundaries[-1])


def _graded_interval(start: float, end: float, a: float, b: float) -> list[float]:
    """The boundaries after `start` up to `end` for a step changing linearly from a to b.

    The number of cells is the integral of 1/h(x) over the interval, rounded; the k-th boundary
    is where that integral reaches k/n of its total (in closed form for a linear h).
    """
    length = end - start
    slope = (b - a) / length
    total = length / a if abs(b - a) <= 1e-12 * a else math.log(b / a) / slope
    n = max(1, round(total))
    out = []
    for k in range(1, n):
        t = total * k / n
        out.append(
            start + (t * a if abs(b - a) <= 1e-12 * a else a * math.expm1(t * slope) / slope)
        )
    out.append(end)
    return out


def _axis(value: Any) -> Any:
    """Boundaries given directly stand for their `Axis`."""
    return value if isinstance(value, Axis | dict) else Axis(value)


AxisLike = Annotated[Axis, BeforeValidator(_axis)]


class Grid(InputModel):
    """The grid: one `Axis` (or its boundaries) per direction."""

    x: AxisLike
    y: AxisLike
    z: AxisLike

    @classmethod
    def uniform(
        cls,
        lower: Sequence[float],
        upper: Sequence[float],
        cells: int | Sequence[int],
    ) -> Grid:
        """Uniform cells from the corner `lower` to the corner `upper`; `cells` per axis or one
        number for all three."""
        counts = [cells] * 3 if isinstance(cells, int) else list(cells)
        if len(counts) != 3 or len(lower) != 3 or len(upper) != 3:
            raise ValueError("lower, upper and cells must each give three values (x, y, z)")
        axes = [Axis.uniform(lo, hi, n) for lo, hi, n in zip(lower, upper, counts, strict=True)]
        return cls(x=axes[0], y=axes[1], z=axes[2])

    @property
    def axes(self) -> tuple[Axis, Axis, Axis]:
        return (self.x, self.y, self.z)

    @property
    def cells(self) -> tuple[int, int, int]:
        return (self.x.cells, self.y.cells, self.z.cells)

    @property
    def bounds(self) -> tuple[tuple[float, float, float], tuple[float, float, float]]:
        """The first and last boundaries (as stored, float32) per axis: (lower, upper)."""
        return (
            (self.x.lower, self.y.lower, self.z.lower),
            (self.x.upper, self.y.upper, self.z.upper),
        )


# --- subdomains ----------------------------------------------------------------------------

Span = tuple[int, int, int, int, int, int]
"""The cells x0 ≤ i < x1, y0 ≤ j < y1, z0 ≤ k < z1 of a subdomain."""


def _check_name(name: str) -> None:
    if not name or "/" in name or name == "." or len(name.encode()) > 1023:
        raise ValueError(
            f"subdomain name {name!r} must be 1 to 1023 bytes without '/' (and not '.'): it "
            "names an HDF5 group"
        )


def _check_spans_in(spans: Mapping[str, Span], grid: Grid) -> None:
    cells = grid.cells
    for name, span in spans.items():
        for a in range(3):
            hi = span[2 * a + 1]
            if hi > cells[a]:
                raise ValueError(
                    f"subdomain {name!r} span {list(span)} runs past the grid: "
                    f"{AXES[a]}1 = {hi} > {cells[a]} cells"
                )


class Subdomains(InputModel):
    """An explicit subdomain table: name → (x0, x1, y0, y1, z0, z1) in cells. The engine
    computes them in name order and writes one output group per name."""

    spans: dict[str, Span]

    def __init__(self, spans: Mapping[str, Sequence[int]], **data: Any) -> None:
        super().__init__(**{"spans": spans, **data})

    @field_validator("spans")
    @classmethod
    def _well_formed(cls, spans: dict[str, Span]) -> dict[str, Span]:
        for name, span in spans.items():
            _check_name(name)
            for a in range(3):
                lo, hi = span[2 * a], span[2 * a + 1]
                if not 0 <= lo <= hi:
                    raise ValueError(
                        f"subdomain {name!r} span {list(span)}: need 0 ≤ {AXES[a]}0 ≤ "
                        f"{AXES[a]}1, got {lo} and {hi}"
                    )
        return spans

    def resolve(self, grid: Grid) -> dict[str, Span]:
        """The table, checked against `grid`."""
        _check_spans_in(self.spans, grid)
        return dict(self.spans)


PositiveInt = Annotated[int, Field(ge=1)]


class Split(InputModel):
    """The grid cut into nx × ny × nz nearly equal subdomains, named d0, d1, … (zero-padded, so
    that name order is table order: x outermost, z innermost)."""

    nx: PositiveInt = 1
    ny: PositiveInt = 1
    nz: PositiveInt = 1

    def resolve(self, grid: Grid) -> dict[str, Span]:
        parts = (self.nx, self.ny, self.nz)
        edges = []
        for a, (n, cells) in enumerate(zip(parts, grid.cells, strict=True)):
            if n > cells:
                raise ValueError(
                    f"cannot split the {cells} cells along {AXES[a]} into {n} subdomains"
                )
            edges.append([round(k * cells / n) for k in range(n + 1)])
        total = self.nx * self.ny * self.nz
        width = len(str(total - 1))
        spans: dict[str, Span] = {}
        for i in range(self.nx):
            for j in range(self.ny):
                for k in range(self.nz):
                    index = (i * self.ny + j) * self.nz + k
                    ex, ey, ez = edges
                    spans[f"d{index:0{width}d}"] = (
                        ex[i],
                        ex[i + 1],
                        ey[j],
                        ey[j + 1],
                        ez[k],
                        ez[k + 1],
                    )
        return spans


def split(nx: int = 1, ny: int = 1, nz: int = 1) -> Split:
    """The grid cut into nx × ny × nz subdomains (see `Split`)."""
    return Split(nx=nx, ny=ny, nz=nz)
