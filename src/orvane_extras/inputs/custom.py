"""Custom media: values that change from cell to cell, written into the input HDF5 file.

A custom medium covers a box of grid cells starting at `origin`; its arrays have the shape
(nx, ny, nz, 3) — axis 0 the cell index along x, 1 along y, 2 along z, 3 the field component
x, y, z — or (nx, ny, nz) for a value shared by the three components. The file holds them in
data order: z fastest, then y, then x, with the components of one cell together, which is the
C order of these arrays. A box of a single cell applies to every cell. Cells of the structure
outside the box must be moved onto it by `clamp_sides`, or the engine stops.
"""

from __future__ import annotations

from typing import Annotated, Any

import numpy as np
from numpy.typing import ArrayLike, NDArray
from pydantic import BeforeValidator, Field, model_validator

from orvane_extras.inputs._base import InputModel, Json, Positive
from orvane_extras.inputs.media import MediumBase, NonlinearSpec
from orvane_extras.inputs.poles import EPSILON_0, ComplexArray, angular_frequency

Array = NDArray[Any]


def _read_only(value: Any, *, complex_ok: bool = False) -> Array:
    """The array itself (no copy when it is one already), as a read-only view."""
    array = np.asarray(value)
    kinds = "biufc" if complex_ok else "biuf"
    if array.dtype.kind not in kinds:
        raise ValueError(f"expected an array of numbers, got dtype {array.dtype}")
    if not np.all(np.isfinite(array)):
        raise ValueError("the array holds values that are not finite")
    view = array.view()
    view.flags.writeable = False
    return view


def _real_array(value: Any) -> Array:
    return _read_only(value)


def _complex_array(value: Any) -> Array:
    return _read_only(value, complex_ok=True)


RealArray = Annotated[Array, BeforeValidator(_real_array)]
ComplexData = Annotated[Array, BeforeValidator(_complex_array)]


class CustomPole(InputModel):
    """A pole whose coefficients `a` and `c` (rad/s) vary over the cells: complex arrays of the
    medium's shape (nx, ny, nz), or anything that broadcasts to it (one number for all)."""

    a: ComplexData
    c: ComplexData

    def __init__(self, a: ArrayLike, c: ArrayLike, **data: Any) -> None:
        super().__init__(**{"a": a, "c": c, **data})


class Modulation(InputModel):
    """A time modulation of one component: `frequency` in hertz and, per cell, the amplitudes
    and phases of ε and σ (each pair optional; arrays of shape (nx, ny, nz) or broadcastable).
    It is stored with the medium and does not change the coefficients."""

    frequency: Positive
    eps_amplitude: RealArray | None = None
    eps_phase: RealArray | None = None
    sigma_amplitude: RealArray | None = None
    sigma_phase: RealArray | None = None

    @model_validator(mode="after")
    def _pairs(self) -> Modulation:
        for quantity in ("eps", "sigma"):
            amplitude = getattr(self, f"{quantity}_amplitude")
            phase = getattr(self, f"{quantity}_phase")
            if (amplitude is None) != (phase is None):
                raise ValueError(f"{quantity}_amplitude and {quantity}_phase go together")
        return self


Poles3 = tuple[tuple[CustomPole, ...], tuple[CustomPole, ...], tuple[CustomPole, ...]]
Modulations3 = tuple[Modulation | None, Modulation | None, Modulation | None]


def _three(value: Any) -> Any:
    """Three per-component lists (x, y, z); one list stands for all three."""
    if isinstance(value, list | tuple) and not (
        len(value) == 3 and all(isinstance(v, list | tuple) for v in value)
    ):
        return (tuple(value),) * 3
    return value


def _bool3(value: Any) -> Any:
    return (value,) * 3 if isinstance(value, bool) else value


class CustomMedium(MediumBase):
    """A medium with values per cell (see the module documentation for the array layout).

    - `permittivity` (ε∞) and `conductivity` (σ, S/µm): shape (nx, ny, nz, 3) or (nx, ny, nz);
    - `poles`: `CustomPole`s, one list for all components or three lists (x, y, z);
    - `origin`: the first cell (x0, y0, z0) of the data box;
    - `subpixel`: per component (or one flag), whether interfaces with it are averaged;
    - `subpixel_identifier`: media sharing a non-zero identifier are not averaged with each
      other;
    - `clamp_sides`: (x min, x max, y min, y max, z min, z max): a cell beyond a clamped side
      takes the values of the data box's cell on that side;
    - `modulation`: one `Modulation` (or None) per component; `nonlinear`: a `NonlinearSpec`.
    """

    eps_inf: RealArray = Field(alias="permittivity")
    sigma: RealArray | None = Field(None, alias="conductivity")
    poles: Annotated[Poles3, BeforeValidator(_three)] = ((), (), ())
    origin: tuple[
        Annotated[int, Field(ge=0)], Annotated[int, Field(ge=0)], Annotated[int, Field(ge=0)]
    ] = (0, 0, 0)
    subpixel: Annotated[tuple[bool, bool, bool], BeforeValidator(_bool3)] = (True, True, True)
    subpixel_identifier: Annotated[int, Field(ge=0, lt=2**32)] = 0
    clamp_sides: tuple[bool, bool, bool, bool, bool, bool] | None = None
    modulation: Modulations3 | None = None
    nonlinear: NonlinearSpec | None = None

    @model_validator(mode="after")
    def _shapes(self) -> CustomMedium:
        shape = self.eps_inf.shape
        if len(shape) not in (3, 4) or (len(shape) == 4 and shape[3] != 3) or 0 in shape:
            raise ValueError(
                f"permittivity must have the shape (nx, ny, nz, 3) or (nx, ny, nz) with every "
                f"size ≥ 1, got {shape}"
            )
        cells = self.shape
        if self.sigma is not None and self.sigma.shape not in (cells, (*cells, 3)):
            raise ValueError(
                f"conductivity must have the shape {(*cells, 3)} or {cells}, got {self.sigma.shape}"
            )
        for j, component in enumerate(self.poles):
            for p, pole in enumerate(component):
                for name in ("a", "c"):
                    _broadcasts(getattr(pole, name), cells, f"poles[{j}][{p}].{name}")
        for j, modulation in enumerate(self.modulation or ()):
            if modulation is None:
                continue
            for name in ("eps_amplitude", "eps_phase", "sigma_amplitude", "sigma_phase"):
                value = getattr(modulation, name)
                if value is not None:
                    _broadcasts(value, cells, f"modulation[{j}].{name}")
        return self

    @property
    def shape(self) -> tuple[int, int, int]:
        """(nx, ny, nz): the size of the data box in cells."""
        nx, ny, nz = self.eps_inf.shape[:3]
        return (nx, ny, nz)

    @property
    def inds_range(self) -> tuple[int, int, int, int, int, int]:
        """The data box (x0, x1, y0, y1, z0, z1)."""
        (x0, y0, z0), (nx, ny, nz) = self.origin, self.shape
        return (x0, x0 + nx, y0, y0 + ny, z0, z0 + nz)

    def to_json(self) -> Json:
        return {"type": "Custom"}

    def _per_component(self, values: Array | None) -> NDArray[np.float32]:
        if values is None:
            return np.zeros((*self.shape, 3), dtype=np.float32)
        if values.ndim == 3:
            values = values[..., None]
        return np.ascontiguousarray(np.broadcast_to(values, (*self.shape, 3)), dtype=np.float32)

    def datasets(self) -> dict[str, np.ndarray]:
        """The datasets of this medium's group in the input file, with their dtypes."""
        cells = self.shape
        out: dict[str, np.ndarray] = {
            "inds_range": np.asarray(self.inds_range, dtype=np.uint32),
            "eps_inf": self._per_component(self.eps_inf).ravel(),
            "sigma": self._per_component(self.sigma).ravel(),
            "subpixel": np.asarray(self.subpixel, dtype=bool),
            "subpixel_identifier": np.asarray([self.subpixel_identifier], dtype=np.uint32),
            "dispersive": np.asarray([len(c) > 0 for c in self.poles], dtype=bool),
        }
        for letter, component in zip("xyz", self.poles, strict=True):
            if not component:
                continue
            a = [np.broadcast_to(p.a, cells).ravel() for p in component]
            c = [np.broadcast_to(p.c, cells).ravel() for p in component]
            # Pole p of cell q sits at p·cells + q.
            out[f"pole_ar_{letter}"] = np.concatenate([v.real for v in a]).astype(np.float32)
            out[f"pole_ai_{letter}"] = np.concatenate([v.imag for v in a]).astype(np.float32)
            out[f"pole_cr_{letter}"] = np.concatenate([v.real for v in c]).astype(np.float32)
            out[f"pole_ci_{letter}"] = np.concatenate([v.imag for v in c]).astype(np.float32)
        if self.modulation is not None:
            out.update(self._modulation_datasets())
        if self.nonlinear is not None:
            for key, value in self.nonlinear.values().items():
                out[f"nonlinear_spec_{key}"] = np.asarray([value], dtype=np.float32)
        if self.clamp_sides is not None:
            out["clamp_sides"] = np.asarray(self.clamp_sides, dtype=bool)
        return out

    def _modulation_datasets(self) -> dict[str, np.ndarray]:
        assert self.modulation is not None
        cells = self.shape
        out = {
            "modulation_frequency": np.asarray(
                [m.frequency if m is not None else 0.0 for m in self.modulation], dtype=np.float32
            )
        }
        for letter, m in zip("xyz", self.modulation, strict=True):
            if m is None:
                continue
            for quantity in ("eps", "sigma"):
                amplitude = getattr(m, f"{quantity}_amplitude")
                if amplitude is None:
                    continue
                phase = getattr(m, f"{quantity}_phase")
                out[f"{quantity}_modulate_amp_{letter}"] = _cells(amplitude, cells)
                out[f"{quantity}_modulate_phi_{letter}"] = _cells(phase, cells)
        return out

    def permittivity(self, frequency_hz: ArrayLike) -> ComplexArray:
        """ε of every cell of the data box: shape (*frequency shape, nx, ny, nz, 3)."""
        omega = angular_frequency(frequency_hz)[..., None, None, None, None]
        eps = self._per_component(self.eps_inf).astype(np.float64)
        sigma = self._per_component(self.sigma).astype(np.float64)
        result = np.asarray(eps + 1j * sigma / (omega * EPSILON_0), dtype=np.complex128)
        for j, component in enumerate(self.poles):
            for pole in component:
                a = np.broadcast_to(pole.a, self.shape).astype(np.complex128)
                c = np.broadcast_to(pole.c, self.shape).astype(np.complex128)
                w = omega[..., 0]
                term = c / (a.real + 1j * (a.imag + w)) + np.conj(c) / (a.real + 1j * (w - a.imag))
                result[..., j] -= term
        return result


def _broadcasts(value: Array, cells: tuple[int, int, int], name: str) -> None:
    try:
        np.broadcast_to(value, cells)
    except ValueError:
        raise ValueError(f"{name} of shape {value.shape} does not broadcast to {cells}") from None


def _cells(values: Array, cells: tuple[int, int, int]) -> NDArray[np.float32]:
    return np.ascontiguousarray(np.broadcast_to(values, cells), dtype=np.float32).ravel()
