"""Media: the entries of "medium_list".

Units: permittivities relative, conductivities in S/µm, pole coefficients and angular
frequencies in rad/s, frequencies in hertz. Every medium has `to_json()` (its "medium_list"
entry) and `permittivity(frequency_hz)`, which evaluates the engine's pole form in double
precision (see `orvane_extras.inputs.poles`).
"""

from __future__ import annotations

from collections.abc import Sequence
from typing import Annotated, Any, Literal

import numpy as np
from numpy.typing import ArrayLike
from pydantic import BeforeValidator, Field, PlainValidator, ValidationInfo, model_validator

from orvane_extras.inputs._base import (
    Finite,
    InputModel,
    Json,
    PerComponent,
    _as_number,
    components,
)
from orvane_extras.inputs.poles import (
    EPSILON_0,
    ComplexArray,
    Pole,
    angular_frequency,
    pole_form,
)

PoleList = tuple[Pole, ...]
ComponentPoles = tuple[PoleList, PoleList, PoleList]


def _is_pole_like(value: object) -> bool:
    if isinstance(value, Pole | dict):
        return True
    return (
        isinstance(value, Sequence)
        and not isinstance(value, str)
        and len(value) == 4
        and all(isinstance(v, int | float) and not isinstance(v, bool) for v in value)
    )


def _is_component_list(value: object) -> bool:
    return (
        isinstance(value, Sequence)
        and not isinstance(value, str)
        and not _is_pole_like(value)
        and all(_is_pole_like(p) for p in value)
    )


def _numbers(value: object) -> bool:
    return (
        isinstance(value, Sequence)
        and not isinstance(value, str)
        and len(value) > 0
        and all(isinstance(v, int | float) and not isinstance(v, bool) for v in value)
    )


def _per_component_poles(value: Any) -> Any:
    """One pole list for all three components, or three lists (x, y, z)."""
    if isinstance(value, Sequence) and not isinstance(value, str):
        items = list(value)
        nested = [p for v in items if isinstance(v, Sequence) for p in v]
        for entry in items + nested:
            if _numbers(entry) and len(entry) != 4:
                raise ValueError(
                    f"a pole needs four numbers, [a_re, a_im, c_re, c_im], got {list(entry)}"
                )
        if len(items) == 3 and all(_is_component_list(v) for v in items):
            return tuple(tuple(v) for v in items)
        if all(_is_pole_like(p) for p in items):
            return (tuple(items),) * 3
        raise ValueError(
            "poles must be one list of poles for all three components or three lists (x, y, z)"
        )
    return value


PerComponentPoles = Annotated[ComponentPoles, BeforeValidator(_per_component_poles)]


class NonlinearSpec(InputModel):
    """The "nonlinear_spec" of a medium. Only `numiters` matters to the coefficients: a vacuum
    medium with a non-zero `numiters` keeps its own entry instead of counting as background."""

    numiters: Annotated[int, Field(ge=0)] = 1
    freq0_set: bool = False
    freq0: Finite = 0.0
    n0_set: bool = False
    n0: Finite = 0.0
    chi3: Finite = 0.0
    n2: Finite = 0.0
    beta: Finite = 0.0
    tau: Finite = 0.0
    sigma: Finite = 0.0
    e_e: Finite = 0.0
    e_h: Finite = 0.0
    c_e: Finite = 0.0
    c_h: Finite = 0.0

    def to_json(self) -> Json:
        return {k: getattr(self, k) for k in type(self).model_fields}

    def values(self) -> dict[str, float]:
        """The fourteen values as numbers, in the engine's order."""
        return {k: float(getattr(self, k)) for k in type(self).model_fields}


class MediumBase(InputModel):
    """A medium of the media list."""

    def to_json(self) -> Json:
        """The medium's "medium_list" entry."""
        raise NotImplementedError

    def permittivity(self, frequency_hz: ArrayLike) -> complex | ComplexArray:
        """The relative permittivity at the given frequencies (Hz), in double precision."""
        raise TypeError(f"{type(self).__name__} has no finite permittivity")


def _with_nonlinear(entry: Json, nonlinear: NonlinearSpec | None) -> Json:
    if nonlinear is not None:
        entry["nonlinear_spec"] = nonlinear.to_json()
    return entry


def _component_values(
    eps_inf: float | tuple[float, float, float],
    sigma: float | tuple[float, float, float],
    poles: ComponentPoles,
    frequency_hz: ArrayLike,
) -> complex | ComplexArray:
    """ε per component: the frequency's shape when all components agree, else a last axis of 3."""
    omega = angular_frequency(frequency_hz)
    isotropic = not isinstance(eps_inf, tuple) and not isinstance(sigma, tuple)
    isotropic = isotropic and poles[0] == poles[1] == poles[2]
    eps, sig = components(eps_inf), components(sigma)
    if isotropic:
        value = pole_form(eps[0], sig[0], poles[0], omega)
        return complex(value) if value.ndim == 0 else value
    return np.stack([pole_form(eps[j], sig[j], poles[j], omega) for j in range(3)], axis=-1)


def _component_json(
    eps_inf: float | tuple[float, float, float],
    sigma: float | tuple[float, float, float],
    poles: ComponentPoles,
    *,
    always_lists: bool = False,
) -> Json:
    # The engine reads "conductivity" in the form of "permittivity": both numbers or both lists.
    scalar = not (always_lists or isinstance(eps_inf, tuple) or isinstance(sigma, tuple))
    return {
        "permittivity": eps_inf if scalar else list(components(eps_inf)),
        "conductivity": sigma if scalar else list(components(sigma)),
        "poles": [[p.to_json() for p in component] for component in poles],
    }


class Medium(MediumBase):
    """A dielectric: ε∞ (`permittivity`), σ (`conductivity`, S/µm) and poles.

    Isotropic when `permittivity` and `conductivity` are numbers; either may also be three
    numbers (x, y, z). `poles` is one list for all three components or three lists.
    """

    eps_inf: PerComponent = Field(1.0, alias="permittivity")
    sigma: PerComponent = Field(0.0, alias="conductivity")
    poles: PerComponentPoles = ((), (), ())
    nonlinear: NonlinearSpec | None = None

    def to_json(self) -> Json:
        entry = {"type": "Medium", **_component_json(self.eps_inf, self.sigma, self.poles)}
        return _with_nonlinear(entry, self.nonlinear)

    def permittivity(self, frequency_hz: ArrayLike) -> complex | ComplexArray:
        return _component_values(self.eps_inf, self.sigma, self.poles, frequency_hz)


ComponentType = Literal["Medium", "PEC", "PMC"]


class Anisotropic(MediumBase):
    """A medium given per component x, y, z: values, poles and "comp_types".

    A component type "PEC" or "PMC" makes the engine treat the whole medium as PEC or PMC, so
    the types must be all "Medium", all "PEC" or all "PMC".
    """

    eps_inf: PerComponent = Field(1.0, alias="permittivity")
    sigma: PerComponent = Field(0.0, alias="conductivity")
    poles: PerComponentPoles = ((), (), ())
    comp_types: tuple[ComponentType, ComponentType, ComponentType] = ("Medium",) * 3
    nonlinear: NonlinearSpec | None = None

    @model_validator(mode="after")
    def _uniform_types(self) -> Anisotropic:
        if len(set(self.comp_types)) > 1:
            raise ValueError(
                f"comp_types {list(self.comp_types)} mix kinds: the engine makes the whole medium "
                "PEC (or PMC) when any component is; use PEC() or PMC(), or all 'Medium'"
            )
        return self

    def to_json(self) -> Json:
        entry = {
            "type": "Anisotropic",
            **_component_json(self.eps_inf, self.sigma, self.poles, always_lists=True),
            "comp_types": list(self.comp_types),
        }
        return _with_nonlinear(entry, self.nonlinear)

    def permittivity(self, frequency_hz: ArrayLike) -> complex | ComplexArray:
        if self.comp_types[0] != "Medium":
            raise TypeError(f"an Anisotropic medium of {self.comp_types[0]} has no permittivity")
        return _component_values(self.eps_inf, self.sigma, self.poles, frequency_hz)


def _matrix3(value: object, info: ValidationInfo) -> tuple[tuple[float, ...], ...]:
    name = info.field_name or "value"
    array = np.asarray(value, dtype=object)
    if array.shape != (3, 3):
        raise ValueError(f"{name} must be a 3×3 tensor (rows x, y, z), got shape {array.shape}")
    return tuple(
        tuple(_as_number(array[r, c], f"{name}[{r}][{c}]") for c in range(3)) for r in range(3)
    )


Matrix3 = Annotated[tuple[tuple[float, ...], ...], PlainValidator(_matrix3)]

_ZERO3 = ((0.0, 0.0, 0.0),) * 3


class FullyAnisotropic(MediumBase):
    """A medium with a full 3×3 ε∞ tensor (`permittivity`) and σ tensor (`conductivity`, S/µm),
    rows and columns x, y, z. It takes no poles."""

    eps_inf: Matrix3 = Field(alias="permittivity")
    sigma: Matrix3 = Field(_ZERO3, alias="conductivity")
    nonlinear: NonlinearSpec | None = None

    @model_validator(mode="after")
    def _invertible(self) -> FullyAnisotropic:
        if abs(np.linalg.det(np.array(self.eps_inf))) < 1e-12:
            raise ValueError("permittivity tensor is singular: the engine inverts it at interfaces")
        return self

    def to_json(self) -> Json:
        entry = {
            "type": "FullyAnisotropic",
            "permittivity": [v for row in self.eps_inf for v in row],
            "conductivity": [v for row in self.sigma for v in row],
        }
        return _with_nonlinear(entry, self.nonlinear)

    def permittivity(self, frequency_hz: ArrayLike) -> ComplexArray:
        """Tensors of shape (*frequency shape, 3, 3)."""
        omega = angular_frequency(frequency_hz)[..., None, None]
        eps = np.array(self.eps_inf, dtype=np.float64)
        sigma = np.array(self.sigma, dtype=np.float64)
        return np.asarray(eps + 1j * sigma / (omega * EPSILON_0), dtype=np.complex128)


class PEC(MediumBase):
    """A perfect electric conductor."""

    def to_json(self) -> Json:
        return {"type": "PEC"}


class PMC(MediumBase):
    """A perfect magnetic conductor."""

    def to_json(self) -> Json:
        return {"type": "PMC"}


class LossyMetal(MediumBase):
    """A metal treated by its surface impedance.

    `permittivity` and `conductivity` (S/µm) describe the bulk; the surface term is `surface_z0`
    (static) plus the `surface_poles` in the engine's pole form. A `penetrable` lossy metal is
    treated as an ordinary medium with its bulk values.
    """

    eps_inf: PerComponent = Field(1.0, alias="permittivity")
    sigma: PerComponent = Field(alias="conductivity")
    surface_poles: tuple[Pole, ...] = ()
    surface_z0: Finite = 0.0
    penetrable: bool = False
    nonlinear: NonlinearSpec | None = None

    def to_json(self) -> Json:
        # The x pole list carries the surface poles and, as its last entry, the static term.
        poles = [[p.to_json() for p in self.surface_poles] + [[self.surface_z0, 0.0, 0.0, 0.0]]]
        entry = {
            "type": "LossyMetal",
            **_component_json(self.eps_inf, self.sigma, ((), (), ())),
            "poles": poles + [[], []],
            "penetrable": self.penetrable,
        }
        return _with_nonlinear(entry, self.nonlinear)

    def permittivity(self, frequency_hz: ArrayLike) -> complex | ComplexArray:
        """The bulk permittivity ε∞ + iσ/(ωε0)."""
        return _component_values(self.eps_inf, self.sigma, ((), (), ()), frequency_hz)

    def surface_term(self, frequency_hz: ArrayLike) -> complex | ComplexArray:
        """z0 − Σ surface pole terms: what the engine weighs into the µ of a cut face."""
        value = pole_form(self.surface_z0, 0.0, self.surface_poles, angular_frequency(frequency_hz))
        return complex(value) if value.ndim == 0 else value
