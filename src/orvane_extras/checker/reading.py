"""Reads values out of the parsed document the way the engine does, reporting what it refuses."""

from __future__ import annotations

import math
from collections.abc import Callable, Iterable, Sequence
from dataclasses import dataclass
from typing import Any

from orvane_extras.checker import keys, values
from orvane_extras.checker.report import Pointer, Report


@dataclass(frozen=True, slots=True)
class Kind:
    """A kind of value the engine reads, and how it converts a JSON value to it."""

    convert: Callable[[Any], Any | None]
    fault: Callable[[Any], str]


def _kind_fault(value: Any) -> str:
    return f"it is {values.kind_name(value)}"


def _float32(value: Any) -> float | None:
    number = values.as_float(value)
    return None if number is None or values.float32_overflows(number) else number


def _float32_fault(value: Any) -> str:
    number = values.as_float(value)
    if number is not None:
        return f"{values.shown(value)} is too large for a 32-bit float"
    return _kind_fault(value)


FLOAT = Kind(_float32, _float32_fault)  # float32: booleans count as 0 and 1
DOUBLE = Kind(values.as_double, _kind_fault)  # lengths and coordinates: no booleans
INT32 = Kind(values.as_int32, values.int32_fault)
BOOL = Kind(lambda v: v if isinstance(v, bool) else None, _kind_fault)
STRING = Kind(lambda v: v if isinstance(v, str) else None, _kind_fault)
ARRAY = Kind(lambda v: v if isinstance(v, list) else None, _kind_fault)
OBJECT = Kind(lambda v: v if isinstance(v, dict) else None, _kind_fault)


class Reader:
    """Reads one document into a report."""

    def __init__(self, report: Report) -> None:
        self.report = report

    def value(
        self, obj: dict[str, Any], key: str, ptr: Pointer, kind: Kind, what: str
    ) -> Any | None:
        """A required member: reported when missing or of a kind the engine does not read."""
        if key not in obj:
            self.report.error(ptr / key, f'"{key}" is missing; add it ({what})')
            return None
        return self.convert(obj[key], ptr / key, kind, what, name=key)

    def optional(
        self, obj: dict[str, Any], key: str, ptr: Pointer, kind: Kind, what: str, *, null_ok: bool
    ) -> Any | None:
        """An optional member; with `null_ok` a null counts as absent, as the engine reads it."""
        if key not in obj or (null_ok and obj[key] is None):
            return None
        return self.convert(obj[key], ptr / key, kind, what, name=key)

    def convert(
        self, value: Any, ptr: Pointer, kind: Kind, what: str, *, name: str | None = None
    ) -> Any | None:
        converted = kind.convert(value)
        if converted is None:
            label = f'"{name}"' if name is not None else "this value"
            self.report.error(ptr, f"{label} must be {what}, but {kind.fault(value)}")
        return converted

    def vector(
        self,
        value: Any,
        ptr: Pointer,
        count: int,
        kind: Kind,
        what: str,
        *,
        name: str,
    ) -> list[Any] | None:
        """The first `count` elements of an array; None when one cannot be read."""
        if not isinstance(value, list):
            self.report.error(
                ptr,
                f'"{name}" must be an array of {count} {what}, but it is {values.kind_name(value)}',
            )
            return None
        if len(value) < count:
            self.report.error(
                ptr,
                f'"{name}" must have {count} elements ({what}), but it has {len(value)}',
            )
            return None
        if len(value) > count:
            self.report.warning(
                ptr, f'"{name}" has {len(value)} elements; only the first {count} are read'
            )
        out = [self.convert(v, ptr / i, kind, what) for i, v in enumerate(value[:count])]
        return None if any(v is None for v in out) else out

    def member_vector(
        self, obj: dict[str, Any], key: str, ptr: Pointer, count: int, kind: Kind, what: str
    ) -> list[Any] | None:
        if key not in obj:
            self.report.error(ptr / key, f'"{key}" is missing; add an array of {count} {what}')
            return None
        return self.vector(obj[key], ptr / key, count, kind, what, name=key)

    def unknown_keys(
        self,
        obj: dict[str, Any],
        ptr: Pointer,
        known: Sequence[str],
        owner: str,
        suggestions: Iterable[str] = (),
    ) -> None:
        """A warning for every key the engine does not read in this object."""
        candidates = list(known) + [s for s in suggestions if s not in known]
        for key in obj:
            if key in known:
                continue
            self.report.warning(
                ptr / key,
                f'unknown key "{key}" in {owner}, which the engine ignores'
                + keys.did_you_mean(key, candidates),
            )

    def finite(self, number: float | None, ptr: Pointer) -> bool:
        if number is None:
            return False
        if not math.isfinite(number):
            self.report.error(ptr, "the value must be finite")
            return False
        return True
