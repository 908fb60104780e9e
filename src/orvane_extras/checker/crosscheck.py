"""Checks that need more than one file: custom media against their structures, media against the
frequencies, periodic bounds against the grid."""

from __future__ import annotations

import math

import numpy as np
from numpy.typing import NDArray

from orvane_extras.checker.hdf5_files import CustomData, InputFacts
from orvane_extras.checker.media import MediumFacts
from orvane_extras.checker.report import Report
from orvane_extras.checker.settings import AXES, Settings
from orvane_extras.checker.structures import StructureFacts
from orvane_extras.checker.tolerance import coordinate_tolerance

EPS0 = 8.854187812800384e-18  # F/µm
TWO_PI = 6.283185307179586


def check_custom_structures(
    structures: list[StructureFacts], facts: InputFacts, spec: Report
) -> None:
    """Every structure with a "Custom" medium finds its own data, as the engine matches them."""
    indices = facts.custom_indices or []
    start = 0
    for s in structures:
        if s.medium != "Custom":
            continue
        here = s.pointer / "str_index"
        r = start
        while r < len(indices) and indices[r] < s.str_index:
            r += 1
        if r == len(indices):
            spec.error(
                here,
                f"structure {s.str_index} has a Custom medium but no custom data; add the group "
                f"custom_medium/custom_{s.str_index:04d} and list {s.str_index} in "
                "custom_medium/istr_ind",
            )
            continue
        start = r
        if indices[r] != s.str_index:
            spec.error(
                here,
                f"structure {s.str_index} has no custom data of its own and would take that of "
                f"structure {indices[r]}; add custom_medium/custom_{s.str_index:04d}",
            )
            continue
        data = facts.custom.get(s.str_index)
        if data is not None and facts.grid is not None:
            _check_coverage(s, data, facts.grid, spec)


def _check_coverage(
    s: StructureFacts, data: CustomData, grid: list[NDArray[np.float32]], spec: Report
) -> None:
    """The data must cover the structure's cells and the cells next to them, which read it where
    they meet the structure, unless the medium has one cell of data or clamps that side."""
    if data.extent == (1, 1, 1) or s.bounds is None:
        return
    for a in range(3):
        b = grid[a].astype(np.float64)
        n = len(b) - 1
        lo = max(0, int(np.searchsorted(b, s.bounds.lo[a], side="right")) - 2)
        hi = min(n, int(np.searchsorted(b, s.bounds.hi[a], side="left")) + 1)
        if lo >= hi:
            continue
        first, last = data.origin[a], data.origin[a] + data.extent[a]
        if (not data.clamp[2 * a] and first > lo) or (not data.clamp[2 * a + 1] and last < hi):
            spec.error(
                s.pointer,
                f"the custom data of structure {s.str_index} covers the {AXES[a]} cells "
                f"[{first}, {last}), but the structure and the cells next to it reach "
                f"[{lo}, {hi}); the engine stops on a cell without data, so widen inds_range "
                "or set clamp_sides",
            )
            return


def check_tensors(media: list[MediumFacts], freqs: list[float], spec: Report) -> None:
    """A fully anisotropic medium's tensor must stay invertible at every frequency."""
    for i, m in enumerate(media):
        if m.kind != "FullyAnisotropic" or len(m.tensor) != 18:
            continue
        eps = np.array(m.tensor[:9], dtype=np.float32).astype(np.complex128).reshape(3, 3)
        sigma = np.array(m.tensor[9:], dtype=np.float32).astype(np.float64).reshape(3, 3)
        for f in freqs:
            w = float(np.float32(TWO_PI * f))
            det = np.linalg.det(eps + 1j * sigma / (w * EPS0))
            if not abs(det) >= 2.0**-23:
                spec.error(
                    f"/medium_list/{i}",
                    f"the permittivity tensor is singular at {f:g} Hz (determinant {abs(det):.3g})"
                    ", which stops the engine at an interface; make it invertible",
                )
                break


def check_periodic_extent(settings: Settings, facts: InputFacts, spec: Report) -> None:
    """A periodic axis wraps at the simulation bounds, which should be the grid's ends."""
    if settings.periodic is None or settings.bounds_min is None or settings.bounds_max is None:
        return
    if facts.grid is None:
        return
    for a in range(3):
        if not settings.periodic[a]:
            continue
        b = facts.grid[a]
        lo, hi = settings.bounds_min[a], settings.bounds_max[a]
        t = coordinate_tolerance(max(abs(lo), abs(hi)))
        if not (
            math.isclose(float(b[0]), lo, abs_tol=4 * t)
            and math.isclose(float(b[-1]), hi, abs_tol=4 * t)
        ):
            spec.warning(
                "/simulation_bounds",
                f"the {AXES[a]} axis is periodic over simulation_bounds [{lo:g}, {hi:g}] but the "
                f"grid spans [{float(b[0]):g}, {float(b[-1]):g}]; make them equal",
            )
