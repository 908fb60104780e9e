"""What every input model shares: the model configuration, checked number types and the rules
for writing numbers into the JSON document."""

from __future__ import annotations

import math
from collections.abc import Sequence
from typing import Annotated, Any

import numpy as np
from pydantic import (
    AfterValidator,
    BaseModel,
    ConfigDict,
    PlainValidator,
    ValidationInfo,
    model_validator,
)

from orvane_extras._names import did_you_mean

# A JSON value as the specification document holds it.
type Json = dict[str, Any]

inf = math.inf
"""Positive infinity, for unbounded box sizes and bounds (written as the string "Infinity")."""

# The engine reads the string "Infinity" as this number wherever it reads one.
ENGINE_INFINITY = 1e20
# A length, fraction or angle below this counts as zero in the engine.
EPS_ZERO = 2.0**-23


class InputModel(BaseModel):
    """Base of the input objects: immutable, and unknown keyword arguments are errors."""

    model_config = ConfigDict(extra="forbid", frozen=True, arbitrary_types_allowed=True)

    @model_validator(mode="before")
    @classmethod
    def _known_keywords(cls, data: Any) -> Any:
        """An unknown keyword is refused with the one most likely meant and the ones taken."""
        if not isinstance(data, dict):
            return data
        known = [f.alias or name for name, f in cls.model_fields.items()]
        for key in data:
            if isinstance(key, str) and key not in known:
                raise ValueError(
                    f"{cls.__name__} takes no keyword {key!r}{did_you_mean(key, known)} "
                    f"(it takes {', '.join(known)})"
                )
        return data

    def __eq__(self, other: object) -> bool:
        if type(self) is not type(other):
            return NotImplemented
        return all(_equal(getattr(self, k), getattr(other, k)) for k in type(self).model_fields)

    def __hash__(self) -> int:
        return hash(
            (type(self), tuple(_hashable(getattr(self, k)) for k in type(self).model_fields))
        )


def _equal(a: object, b: object) -> bool:
    if isinstance(a, np.ndarray) or isinstance(b, np.ndarray):
        return (
            isinstance(a, np.ndarray)
            and isinstance(b, np.ndarray)
            and a.dtype == b.dtype
            and np.array_equal(a, b)
        )
    if isinstance(a, tuple) and isinstance(b, tuple):
        return len(a) == len(b) and all(_equal(x, y) for x, y in zip(a, b, strict=True))
    return bool(a == b)


def _hashable(value: object) -> object:
    if isinstance(value, np.ndarray):
        return (value.shape, str(value.dtype), value.tobytes())
    if isinstance(value, tuple):
        return tuple(_hashable(v) for v in value)
    if isinstance(value, dict):
        return tuple(sorted((k, _hashable(v)) for k, v in value.items()))
    if isinstance(value, list):
        return tuple(_hashable(v) for v in value)
    return value


# --- numbers ---------------------------------------------------------------------------------


# Fields whose keyword argument is the name the JSON uses.
_KEYWORDS = {"eps_inf": "permittivity", "sigma": "conductivity"}


def _name(info: ValidationInfo) -> str:
    name = info.field_name or "value"
    return _KEYWORDS.get(name, name)


def _finite(value: float, info: ValidationInfo) -> float:
    if not math.isfinite(value):
        raise ValueError(f"{_name(info)} must be a finite number, got {value}")
    return value


def _non_negative(value: float, info: ValidationInfo) -> float:
    if not value >= 0:
        raise ValueError(f"{_name(info)} must be ≥ 0, got {value:g}")
    return value


def _positive(value: float, info: ValidationInfo) -> float:
    if not value > 0:
        raise ValueError(f"{_name(info)} must be > 0, got {value:g}")
    return value


Finite = Annotated[float, AfterValidator(_finite)]
"""A finite number."""
NonNegative = Annotated[float, AfterValidator(_finite), AfterValidator(_non_negative)]
"""A finite number ≥ 0."""
Positive = Annotated[float, AfterValidator(_finite), AfterValidator(_positive)]
"""A finite number > 0."""


def _finite_complex(value: complex, info: ValidationInfo) -> complex:
    if not (math.isfinite(value.real) and math.isfinite(value.imag)):
        raise ValueError(f"{_name(info)} must be a finite complex number, got {value}")
    return value


FiniteComplex = Annotated[complex, AfterValidator(_finite_complex)]

Vec3 = tuple[Finite, Finite, Finite]
"""Three finite numbers (x, y, z)."""


def _as_number(value: object, what: str) -> float:
    if isinstance(value, bool) or not isinstance(value, (int, float, np.integer, np.floating)):
        raise ValueError(f"{what} must be a number, got {value!r}")
    number = float(value)
    if not math.isfinite(number):
        raise ValueError(f"{what} must be a finite number, got {number}")
    return number


def _scalar_or_triple(value: object, info: ValidationInfo) -> float | tuple[float, float, float]:
    name = _name(info)
    if isinstance(value, Sequence | np.ndarray) and not isinstance(value, str):
        items = list(value)
        if len(items) != 3:
            raise ValueError(
                f"{name} must be one number or three (x, y, z), got {len(items)} values"
            )
        x, y, z = (_as_number(v, f"{name}[{i}]") for i, v in enumerate(items))
        return (x, y, z)
    return _as_number(value, name)


PerComponent = Annotated[float | tuple[float, float, float], PlainValidator(_scalar_or_triple)]
"""One finite number for all three components, or three (x, y, z)."""


def components(value: float | tuple[float, float, float]) -> tuple[float, float, float]:
    """The three component values of a `PerComponent` value."""
    return value if isinstance(value, tuple) else (value, value, value)


AXES = ("x", "y", "z")


def axis_index(axis: str | int) -> int:
    """0, 1 or 2 for "x", "y", "z" (or the index itself)."""
    return AXES.index(axis) if isinstance(axis, str) else axis


# --- writing numbers -------------------------------------------------------------------------


def json_number(value: float) -> float | str:
    """A number as the document holds it: +∞ becomes "Infinity" (which the engine reads as 1e20),
    -∞ becomes -1e20; no bare Infinity or NaN token is ever written."""
    if math.isnan(value):
        raise ValueError("a NaN cannot be written into the specification")
    if value == math.inf:
        return "Infinity"
    if value == -math.inf:
        return -ENGINE_INFINITY
    return float(value)


def json_vec(values: Sequence[float]) -> list[float | str]:
    return [json_number(v) for v in values]
