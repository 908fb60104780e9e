"""`summary`: per subdomain of an output, what its cells hold, read a block at a time."""

from __future__ import annotations

from dataclasses import dataclass, field, replace

import h5py
import numpy as np
from numpy.typing import NDArray

from orvane_extras.viewing import files
from orvane_extras.viewing.components import METAL
from orvane_extras.viewing.files import OutputGroup, PathLike, Span

DIAGONAL = {"xx": 0, "yy": 4, "zz": 8}
_IDENTITY = np.eye(3, dtype=np.complex64).reshape(9)
# The values read at once (complex64, one frequency of a block of x planes).
_BLOCK_VALUES = 4_000_000

Range = tuple[float, float] | None


@dataclass(frozen=True)
class SubdomainSummary:
    """One subdomain of an output.

    `non_vacuum` counts the cells where some element of ε or µ differs from the identity at some
    frequency; `pec` those with a diagonal ε of −1e8 at some frequency, `mu_metal` those with a
    diagonal µ of −1e8 (PMC, or a face entirely in PEC). `eps_range` and `mu_range` give per
    diagonal component ("xx", "yy", "zz") the least and greatest real part over all cells and
    frequencies, values of −1e8 left out (None when nothing is left). With the grid file,
    `span` (x0, x1, y0, y1, z0, z1) and `bounds` ((lo, hi) per axis, µm) are set."""

    name: str
    shape: tuple[int, int, int]
    frequencies: int
    non_vacuum: int
    pec: int
    mu_metal: int
    eps_range: dict[str, Range] = field(default_factory=dict)
    mu_range: dict[str, Range] = field(default_factory=dict)
    span: Span | None = None
    bounds: tuple[tuple[float, float], tuple[float, float], tuple[float, float]] | None = None

    @property
    def cells(self) -> int:
        sx, sy, sz = self.shape
        return sx * sy * sz


class _Extremes:
    def __init__(self) -> None:
        self.lo = {k: np.inf for k in DIAGONAL}
        self.hi = {k: -np.inf for k in DIAGONAL}

    def add(self, block: NDArray[np.complex64]) -> None:
        for k, c in DIAGONAL.items():
            real = block[..., c].real
            kept = real[real != METAL]
            if kept.size:
                self.lo[k] = min(self.lo[k], float(kept.min()))
                self.hi[k] = max(self.hi[k], float(kept.max()))

    def ranges(self) -> dict[str, Range]:
        return {k: (self.lo[k], self.hi[k]) if self.lo[k] <= self.hi[k] else None for k in DIAGONAL}


def _metal(block: NDArray[np.complex64]) -> NDArray[np.bool_]:
    result: NDArray[np.bool_] = np.any(block[..., [0, 4, 8]].real == METAL, axis=-1)
    return result


def _group_summary(group: h5py.Group, entry: OutputGroup) -> SubdomainSummary:
    eps, mu = group["eps"], group["mu"]
    sx, sy, sz = entry.shape
    rows = max(1, _BLOCK_VALUES // max(1, sy * sz * 9))
    non_vacuum = pec = mu_metal = 0
    eps_extremes, mu_extremes = _Extremes(), _Extremes()
    for i0 in range(0, sx, rows):
        i1 = min(sx, i0 + rows)
        changed = np.zeros((i1 - i0, sy, sz), dtype=bool)
        in_pec = np.zeros_like(changed)
        in_mu_metal = np.zeros_like(changed)
        for f in range(entry.frequencies):
            e = files.as_complex(eps[f, i0:i1])
            m = files.as_complex(mu[f, i0:i1])
            changed |= np.any(e != _IDENTITY, axis=-1) | np.any(m != _IDENTITY, axis=-1)
            in_pec |= _metal(e)
            in_mu_metal |= _metal(m)
            eps_extremes.add(e)
            mu_extremes.add(m)
        non_vacuum += int(changed.sum())
        pec += int(in_pec.sum())
        mu_metal += int(in_mu_metal.sum())
    return SubdomainSummary(
        entry.name,
        entry.shape,
        entry.frequencies,
        non_vacuum,
        pec,
        mu_metal,
        eps_extremes.ranges(),
        mu_extremes.ranges(),
    )


def summary(output: PathLike, grid: PathLike | None = None) -> list[SubdomainSummary]:
    """One `SubdomainSummary` per subdomain of the output, in the engine's order; with `grid`
    (the run's input HDF5 file) each also gets its span and its bounds in µm. Raises ValueError
    for a file that is not an output, or an output that does not match the grid file."""
    table = files.read_grid(grid) if grid is not None else None
    with files.open_output(output) as f:
        groups = files.output_groups(f)
        spans = files.matched_spans(groups, table, f.filename) if table is not None else {}
        result = []
        for entry in groups:
            row = _group_summary(f[entry.name], entry)
            if table is not None:
                span = spans[entry.name]
                b = table.boundaries
                bounds = tuple(
                    (float(b[a][span[2 * a]]), float(b[a][span[2 * a + 1]])) for a in range(3)
                )
                row = _with_place(row, span, bounds)
            result.append(row)
    return result


def _with_place(
    row: SubdomainSummary, span: Span, bounds: tuple[tuple[float, float], ...]
) -> SubdomainSummary:
    x, y, z = bounds
    return replace(row, span=span, bounds=(x, y, z))


def _range(r: Range) -> str:
    return "—" if r is None else f"{r[0]:.6g} … {r[1]:.6g}"


def format_summary(rows: list[SubdomainSummary]) -> str:
    """The summaries as text, a few lines per subdomain."""
    lines = []
    for r in rows:
        sx, sy, sz = r.shape
        head = f"{r.name}: {sx} × {sy} × {sz} = {r.cells:,} cells, {r.frequencies} frequencies"
        if r.bounds is not None and r.span is not None:
            head += (
                "; "
                + ", ".join(
                    f"{a} {lo:.6g} … {hi:.6g}" for a, (lo, hi) in zip("xyz", r.bounds, strict=True)
                )
                + " µm"
            )
        lines.append(head)
        lines.append(f"  not vacuum {r.non_vacuum:,}, PEC {r.pec:,}, µ = −1e8 {r.mu_metal:,}")
        for label, ranges in (("Re ε", r.eps_range), ("Re µ", r.mu_range)):
            lines.append(
                f"  {label}  " + "   ".join(f"{k} {_range(ranges.get(k))}" for k in DIAGONAL)
            )
    return "\n".join(lines)
