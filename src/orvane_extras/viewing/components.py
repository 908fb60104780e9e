"""Tensor components, value parts, axes and the Yee position of each component's values."""

from __future__ import annotations

from dataclasses import dataclass

import numpy as np
from numpy.typing import NDArray

AXES = "xyz"
COMPONENTS = ("xx", "yy", "zz", "xy", "xz", "yx", "yz", "zx", "zy")
PARTS = ("re", "im", "abs")
# The value that marks PEC in ε, and PMC or a face entirely in PEC in µ.
METAL = np.float32(-1e8)


def _choices(allowed: tuple[str, ...] | str) -> str:
    return ", ".join(allowed)


@dataclass(frozen=True)
class Component:
    """Element (row, col) of ε or µ; c = 3·row + col in the output's last axis."""

    name: str
    row: int
    col: int

    @property
    def index(self) -> int:
        return 3 * self.row + self.col


def parse_component(name: str) -> Component:
    if name not in COMPONENTS:
        raise ValueError(f"component {name!r} is not one of {_choices(COMPONENTS)}")
    return Component(name, AXES.index(name[0]), AXES.index(name[1]))


def axis_index(name: str) -> int:
    if not isinstance(name, str) or name not in ("x", "y", "z"):
        raise ValueError(f"axis {name!r} is not one of x, y, z")
    return AXES.index(name)


def check_part(part: str) -> str:
    if part not in PARTS:
        raise ValueError(f"part {part!r} is not one of {_choices(PARTS)}")
    return part


def centred(row: int, axis: int, mu: bool) -> bool:
    """Whether the values of tensor row `row` sit at cell centres along `axis`: E_row lies at the
    centre along its own axis and on the boundaries across it, H_row the other way round."""
    return (axis == row) != mu


def positions(boundaries: NDArray[np.float64], is_centred: bool) -> NDArray[np.float64]:
    """Per cell along one axis, where its value sits: the centre or the lower boundary."""
    if is_centred:
        result: NDArray[np.float64] = 0.5 * (boundaries[:-1] + boundaries[1:])
        return result
    return boundaries[:-1].copy()


def patch_edges(at: NDArray[np.float64], width: float) -> NDArray[np.float64]:
    """The edges of the patches centred at `at`: halfway between neighbours, and at the two ends
    half the neighbouring gap out (half of `width` when there is a single value)."""
    if len(at) == 1:
        return np.array([at[0] - width / 2, at[0] + width / 2])
    mid = 0.5 * (at[:-1] + at[1:])
    first, last = at[0] - (mid[0] - at[0]), at[-1] + (at[-1] - mid[-1])
    return np.concatenate([[first], mid, [last]])


def quantity(comp: Component, mu: bool, part: str) -> str:
    """The label of the values, in mathtext: Re ε_xx, Im µ_yz, |ε_zz|."""
    symbol = (r"\mu" if mu else r"\varepsilon") + "_{" + comp.name + "}"
    if part == "abs":
        return rf"$|{symbol}|$"
    return rf"{'Re' if part == 're' else 'Im'} ${symbol}$"


def metal_name(mu: bool) -> str:
    return "µ = −1e8: PMC or face in PEC" if mu else "PEC"
