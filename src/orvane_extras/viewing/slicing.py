"""One plane of one tensor component, cut from an output and placed on the grid."""

from __future__ import annotations

from dataclasses import dataclass

import numpy as np
from numpy.typing import NDArray

from orvane_extras.viewing import files
from orvane_extras.viewing.components import (
    AXES,
    METAL,
    Component,
    axis_index,
    centred,
    check_part,
    parse_component,
    patch_edges,
    positions,
    quantity,
)
from orvane_extras.viewing.files import GridTable, PathLike, Span


@dataclass(frozen=True)
class Slice:
    """The values of one component in one grid plane.

    `values[i, j]` belongs to the cell at in-plane grid index (u_offset + i, v_offset + j) and
    sits at (u[i], v[j]) µm along `axes` (the two axes other than `axis`, in order); its patch
    spans u_edges[i] … u_edges[i + 1] and likewise along v. Cells that no subdomain covers are
    NaN; `metal` marks the values of −1e8 (PEC in ε; PMC or a face entirely in PEC in µ).
    """

    values: NDArray[np.float64]
    metal: NDArray[np.bool_]
    u: NDArray[np.float64]
    v: NDArray[np.float64]
    u_edges: NDArray[np.float64]
    v_edges: NDArray[np.float64]
    axes: tuple[str, str]
    axis: str
    coordinate: float
    index: int
    u_offset: int
    v_offset: int
    component: Component
    mu: bool
    part: str
    frequency: int
    subdomain: str | None

    @property
    def quantity(self) -> str:
        return quantity(self.component, self.mu, self.part)


def _region(grid: GridTable, subdomain: str | None, spans: dict[str, Span]) -> Span:
    if subdomain is None:
        nx, ny, nz = grid.cells
        return 0, nx, 0, ny, 0, nz
    if subdomain not in spans:
        raise ValueError(
            f"subdomain {subdomain!r} is not in the output; it holds {', '.join(spans)}"
        )
    return spans[subdomain]


def _plane_index(
    at_axis: NDArray[np.float64],
    boundaries: NDArray[np.float64],
    lo: int,
    hi: int,
    at: float | None,
    index: int | None,
    axis: str,
    where: str,
) -> int:
    if at is not None and index is not None:
        raise ValueError("give the plane by `at` (a coordinate) or by `index`, not both")
    if hi <= lo:
        raise ValueError(f"{where} has no cells along {axis}")
    if index is not None:
        if isinstance(index, bool) or not isinstance(index, int | np.integer):
            raise ValueError(f"index must be an integer, got {index!r}")
        if not lo <= index < hi:
            raise ValueError(
                f"index {index} along {axis} is outside {where}: allowed {lo} … {hi - 1}"
            )
        return int(index)
    if at is None:
        return lo + (hi - lo) // 2
    if isinstance(at, bool) or not isinstance(at, int | float | np.floating) or not np.isfinite(at):
        raise ValueError(f"at must be a coordinate in µm, got {at!r}")
    edges = patch_edges(at_axis[lo:hi], float(boundaries[hi] - boundaries[lo]))
    if not edges[0] <= at <= edges[-1]:
        raise ValueError(
            f"{axis} = {at:g} µm is outside {where}: allowed {edges[0]:g} … {edges[-1]:g} µm"
        )
    return lo + int(np.argmin(np.abs(at_axis[lo:hi] - at)))


def _part(values: NDArray[np.complex64], part: str) -> NDArray[np.float64]:
    if part == "re":
        return values.real.astype(np.float64)
    if part == "im":
        return values.imag.astype(np.float64)
    return np.abs(values).astype(np.float64)


def take_slice(
    output: PathLike,
    grid: PathLike,
    *,
    subdomain: str | None = None,
    component: str = "xx",
    mu: bool = False,
    freq: int = 0,
    axis: str = "z",
    at: float | None = None,
    index: int | None = None,
    part: str = "re",
) -> Slice:
    """The plane normal to `axis` through the Yee positions of `component` nearest `at` µm (or
    at grid `index`; the middle of the region by default), over the whole grid with every
    subdomain placed by its span, or over `subdomain` alone."""
    comp = parse_component(component)
    check_part(part)
    a = axis_index(axis)
    table = files.read_grid(grid)
    with files.open_output(output) as f:
        groups = files.output_groups(f)
        spans = files.matched_spans(groups, table, f.filename)
        region = _region(table, subdomain, spans)
        counts = {g.frequencies for g in groups if subdomain in (None, g.name)}
        count = min(counts)
        if (
            isinstance(freq, bool)
            or not isinstance(freq, int | np.integer)
            or not (0 <= freq < count)
        ):
            raise ValueError(f"frequency index {freq!r} is out of range: allowed 0 … {count - 1}")
        where = f"subdomain {subdomain!r}" if subdomain is not None else "the grid"
        along = positions(table.boundaries[a], centred(comp.row, a, mu))
        k = _plane_index(
            along, table.boundaries[a], region[2 * a], region[2 * a + 1], at, index, axis, where
        )
        iu, iv = (i for i in range(3) if i != a)
        lo_u, hi_u, lo_v, hi_v = (
            region[2 * iu],
            region[2 * iu + 1],
            region[2 * iv],
            region[2 * iv + 1],
        )
        if hi_u <= lo_u or hi_v <= lo_v:
            raise ValueError(f"{where} has no cells along {AXES[iu]} and {AXES[iv]}")
        raw = np.full((hi_u - lo_u, hi_v - lo_v), np.nan, dtype=np.complex64)
        for name, span in spans.items():
            if subdomain not in (None, name) or not span[2 * a] <= k < span[2 * a + 1]:
                continue
            pick: list[int | slice] = [slice(None)] * 3
            pick[a] = k - span[2 * a]
            ds = f[name]["mu" if mu else "eps"]
            block = files.as_complex(ds[(freq, *pick, comp.index)])
            su, sv = span[2 * iu] - lo_u, span[2 * iv] - lo_v
            raw[su : su + block.shape[0], sv : sv + block.shape[1]] = block
    u_at = positions(table.boundaries[iu], centred(comp.row, iu, mu))[lo_u:hi_u]
    v_at = positions(table.boundaries[iv], centred(comp.row, iv, mu))[lo_v:hi_v]
    bu, bv = table.boundaries[iu], table.boundaries[iv]
    return Slice(
        values=_part(raw, part),
        metal=raw.real == METAL,
        u=u_at,
        v=v_at,
        u_edges=patch_edges(u_at, float(bu[hi_u] - bu[lo_u])),
        v_edges=patch_edges(v_at, float(bv[hi_v] - bv[lo_v])),
        axes=(AXES[iu], AXES[iv]),
        axis=axis,
        coordinate=float(along[k]),
        index=k,
        u_offset=lo_u,
        v_offset=lo_v,
        component=comp,
        mu=mu,
        part=part,
        frequency=int(freq),
        subdomain=subdomain,
    )
