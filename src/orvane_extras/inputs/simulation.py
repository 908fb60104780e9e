"""A whole simulation and the three input files it writes."""

from __future__ import annotations

import json
import math
import os
from pathlib import Path
from typing import Annotated, Any, Literal, NamedTuple

import h5py
import numpy as np
from pydantic import AfterValidator, Field, JsonValue, field_validator, model_validator

from orvane_extras.inputs import layout
from orvane_extras.inputs._base import (
    AXES,
    Finite,
    InputModel,
    Json,
    Positive,
    Vec3,
    json_vec,
)
from orvane_extras.inputs.custom import CustomMedium
from orvane_extras.inputs.grid import Grid, Span, Split, Subdomains
from orvane_extras.inputs.methods import Averaging, SubpixelMethods
from orvane_extras.inputs.structures import ModalPECFrame, Structure

PathLike = str | os.PathLike[str]


class InputFiles(NamedTuple):
    """The paths of the three input files of a run."""

    spec: Path
    hdf5: Path
    frequencies: Path


def _bound(value: float) -> float:
    if math.isnan(value):
        raise ValueError("bounds must be numbers (inf allowed), got nan")
    return value


Bound = Annotated[float, AfterValidator(_bound)]
Bounds = tuple[tuple[Bound, Bound, Bound], tuple[Bound, Bound, Bound]]


def _coordinate_tolerance(x: float) -> float:
    """The engine's comparison tolerance at the coordinate x."""
    if not math.isfinite(x):
        x = 1e20
    spacing = float(np.spacing(np.float32(abs(x))))
    return max(2.0**-23, 2.0 * spacing)


class ClipBounds(InputModel):
    """Extrusion clip planes: below `lower[a]` (above `upper[a]`) along axis a every point is
    asked at the plane instead, so structures extend straight beyond it. None leaves a side
    unclipped; a periodic axis takes no clip side."""

    lower: tuple[Finite | None, Finite | None, Finite | None] = (None, None, None)
    upper: tuple[Finite | None, Finite | None, Finite | None] = (None, None, None)

    @model_validator(mode="after")
    def _ordered(self) -> ClipBounds:
        for a in range(3):
            lo, hi = self.lower[a], self.upper[a]
            if lo is not None and hi is not None and not lo < hi:
                raise ValueError(
                    f"clip bounds along {AXES[a]}: lower {lo:g} must be below upper {hi:g}"
                )
        return self

    def to_json(self) -> Json:
        def applied(side: tuple[float | None, ...]) -> list[bool]:
            return [v is not None for v in side]

        def limits(side: tuple[float | None, ...]) -> list[float]:
            return [0.0 if v is None else v for v in side]

        return {
            "apply_extrusion_bounds": [applied(self.lower), applied(self.upper)],
            "extrusion_clipping_bounds": [limits(self.lower), limits(self.upper)],
        }


def _positive_frequencies(values: tuple[float, ...]) -> tuple[float, ...]:
    if not values:
        raise ValueError("frequencies must hold at least one frequency (Hz)")
    for i, f in enumerate(values):
        with np.errstate(over="ignore"):
            stored = float(np.float32(f)) if math.isfinite(f) else f
        if not (math.isfinite(stored) and stored > 0):
            raise ValueError(
                f"frequencies[{i}] must be a positive finite frequency in hertz (as float32), "
                f"got {f:g}"
            )
    return values


def _json_list(values: tuple[JsonValue, ...]) -> tuple[JsonValue, ...]:
    try:
        json.dumps(values, allow_nan=False)
    except ValueError:
        raise ValueError("must hold only finite numbers") from None
    return values


JsonList = Annotated[tuple[JsonValue, ...], AfterValidator(_json_list)]

StructureLike = Structure | ModalPECFrame


class Simulation(InputModel):
    """Everything the three input files of a run hold.

    The order of `structures` is their priority: where several contain a point, the last wins.
    Equal media share one "medium_list" entry. `bounds` default to the grid's extent;
    `subdomains` to one subdomain over the whole grid. The settings the engine stores without
    using (`run_time`, `time_step`, the fixed-angle settings, the sources and monitors…) have
    defaults, so a device needs only its grid, frequencies and structures. `averaging`
    measures interfaces on the exact geometry unless given `Averaging.standard()`.
    """

    grid: Grid
    frequencies: Annotated[tuple[float, ...], AfterValidator(_positive_frequencies)]
    """Hertz, positive."""
    structures: tuple[StructureLike, ...] = ()
    subdomains: Split | Subdomains = Split()
    subpixel: SubpixelMethods = SubpixelMethods()
    averaging: Averaging = Averaging()
    """Exact-geometry averaging by default; `Averaging.standard()` turns it off."""
    periodic: tuple[bool, bool, bool] = (False, False, False)
    bounds: Bounds | None = None
    """(lower corner, upper corner) in µm; inf is written as "Infinity"."""
    clip: ClipBounds | None = None

    version: str = "2.7.0"
    run_time: Positive = 1e-12
    """Seconds."""
    shutoff: Finite = 1e-5
    courant: Positive = 0.99
    courant_scaling: Positive = 1.0
    """Scales the stability limit of conformal metal faces (the engine uses this one)."""
    symmetry: tuple[Literal[-1, 0, 1], Literal[-1, 0, 1], Literal[-1, 0, 1]] = (0, 0, 0)
    normalize_index: int | None = 0
    time_step: Positive = 1e-17
    """Seconds."""
    total_time_steps: Annotated[int, Field(ge=0)] = 1000
    fixed_angle_axis: Literal[0, 1, 2] = 2
    fixed_angle_dir: Vec3 = (0.0, 0.0, 1.0)
    fixed_angle_center: Vec3 = (0.0, 0.0, 0.0)
    relax_courant: bool | None = None
    sources: JsonList = ()
    source_time_list: JsonList = ()
    monitor_list: JsonList = ()
    internal_absorbers: JsonList = ()

    @field_validator("subdomains", mode="before")
    @classmethod
    def _table(cls, value: Any) -> Any:
        return Subdomains(value) if isinstance(value, dict) else value

    @model_validator(mode="after")
    def _consistent(self) -> Simulation:
        self.subdomain_spans()
        lower, upper = self.domain_bounds
        for a in range(3):
            if not lower[a] < upper[a]:
                raise ValueError(
                    f"bounds along {AXES[a]}: lower {lower[a]:g} must be below upper {upper[a]:g}"
                )
        if self.clip is not None:
            self._check_clip(self.clip, lower, upper)
        for i, s in enumerate(self.structures):
            if isinstance(s.medium, CustomMedium):
                self._check_custom(i, s.medium)
        return self

    def _check_clip(
        self, clip: ClipBounds, lower: tuple[float, ...], upper: tuple[float, ...]
    ) -> None:
        for a in range(3):
            lo, hi = clip.lower[a], clip.upper[a]
            if self.periodic[a] and (lo is not None or hi is not None):
                raise ValueError(
                    f"clip bounds: the periodic axis {AXES[a]} takes no clip side; remove the "
                    f"side or make {AXES[a]} non-periodic"
                )
            t = _coordinate_tolerance(max(abs(lower[a]), abs(upper[a])))
            if lo is not None and lo < lower[a] - t:
                raise ValueError(
                    f"clip bounds: lower {AXES[a]} limit {lo:g} lies below the bounds "
                    f"({lower[a]:g})"
                )
            if hi is not None and hi > upper[a] + t:
                raise ValueError(
                    f"clip bounds: upper {AXES[a]} limit {hi:g} lies above the bounds "
                    f"({upper[a]:g})"
                )

    def _check_custom(self, index: int, medium: CustomMedium) -> None:
        box, cells = medium.inds_range, self.grid.cells
        for a in range(3):
            if box[2 * a + 1] > cells[a]:
                raise ValueError(
                    f"structures[{index}]: the custom medium's data box {list(box)} runs past "
                    f"the grid along {AXES[a]} ({cells[a]} cells)"
                )

    @property
    def domain_bounds(self) -> tuple[tuple[float, float, float], tuple[float, float, float]]:
        """The simulation bounds: `bounds`, or the grid's extent."""
        return self.bounds if self.bounds is not None else self.grid.bounds

    def subdomain_spans(self) -> dict[str, Span]:
        """The subdomain table, checked against the grid."""
        return self.subdomains.resolve(self.grid)

    # --- the documents ------------------------------------------------------------------------

    def _media(self) -> tuple[list[Json], list[int]]:
        """The "medium_list" entries (equal media once) and each structure's "mat_index"."""
        entries: list[Json] = []
        positions: dict[str, int] = {}
        mat_index = []
        for s in self.structures:
            entry = s.medium.to_json()
            key = json.dumps(entry, sort_keys=True)
            if key not in positions:
                positions[key] = len(entries)
                entries.append(entry)
            mat_index.append(positions[key])
        return entries, mat_index

    def spec_document(self) -> Json:
        """The specification JSON document."""
        media, mat_index = self._media()
        lower, upper = self.domain_bounds
        doc: Json = {
            "version": self.version,
            "run_time": self.run_time,
            "shutoff": self.shutoff,
            "courant": self.courant,
            "courant_scaling": self.courant_scaling,
            "symmetry": list(self.symmetry),
            "subpixel_method": self.subpixel.to_json(),
            "averaging": self.averaging.to_json(),
            "normalize_index": self.normalize_index,
            "time_step": self.time_step,
            "total_time_steps": self.total_time_steps,
            "fixed_angle_axis": self.fixed_angle_axis,
            "fixed_angle_dir": list(self.fixed_angle_dir),
            "fixed_angle_center": list(self.fixed_angle_center),
            "periodic_boundary": list(self.periodic),
            "simulation_bounds": [json_vec(lower), json_vec(upper)],
        }
        if self.relax_courant is not None:
            doc["relax_courant"] = self.relax_courant
        if self.clip is not None:
            doc.update(self.clip.to_json())
        doc["medium_list"] = media
        doc["struct_list"] = [
            s.to_json(str_index=i, mat_index=m)
            for i, (s, m) in enumerate(zip(self.structures, mat_index, strict=True))
        ]
        doc["sources"] = list(self.sources)
        doc["source_time_list"] = list(self.source_time_list)
        doc["monitor_list"] = list(self.monitor_list)
        doc["internal_absorbers"] = list(self.internal_absorbers)
        return doc

    def custom_media(self) -> dict[int, CustomMedium]:
        """The custom media by the "str_index" of their structures."""
        return {
            i: s.medium for i, s in enumerate(self.structures) if isinstance(s.medium, CustomMedium)
        }

    # --- writing -----------------------------------------------------------------------------

    def write_spec(self, path: PathLike) -> Path:
        """Writes the specification JSON; no bare Infinity or NaN is ever written."""
        target = Path(path)
        target.write_text(json.dumps(self.spec_document(), allow_nan=False))
        return target

    def write_hdf5(self, path: PathLike) -> Path:
        """Writes the input HDF5 file: grid, subdomain table and custom media."""
        target = Path(path)
        with h5py.File(target, "w") as f:
            layout.write_grid(f, [a.boundaries for a in self.grid.axes])
            layout.write_subdomains(f, self.subdomain_spans())
            custom = self.custom_media()
            if custom:
                layout.write_custom_media(f, {i: m.datasets() for i, m in custom.items()})
        return target

    def write_frequencies(self, path: PathLike) -> Path:
        """Writes the frequency HDF5 file."""
        target = Path(path)
        layout.write_frequencies(target, self.frequencies)
        return target

    def write(self, directory: PathLike) -> InputFiles:
        """Writes "spec.json", "input.h5" and "freqs.h5" into `directory` (created if needed)."""
        root = Path(directory)
        root.mkdir(parents=True, exist_ok=True)
        return InputFiles(
            spec=self.write_spec(root / "spec.json"),
            hdf5=self.write_hdf5(root / "input.h5"),
            frequencies=self.write_frequencies(root / "freqs.h5"),
        )
