"""The engine's reading of JSON values, so that the checker accepts exactly what the engine does.

The engine converts numbers on reading: a float (float32) accepts booleans, integers, floating
numbers and the string "Infinity" (which stands for 1e20); a length or coordinate (double) takes
the same without booleans; an int32 truncates floating numbers toward zero; booleans and strings
take only their own JSON kind.
"""

from __future__ import annotations

import math
from typing import Any

INFINITY_TEXT = "Infinity"
INFINITY_VALUE = 1e20
FLOAT32_MAX = 3.4028234663852886e38
INT32_MIN, INT32_MAX = -(2**31), 2**31 - 1


def kind_name(value: Any) -> str:
    """The JSON kind of a parsed value, as a message names it."""
    if value is None:
        return "null"
    if isinstance(value, bool):
        return "a boolean"
    if isinstance(value, int | float):
        return "a number"
    if isinstance(value, str):
        return "a string"
    if isinstance(value, list):
        return "an array"
    return "an object"


def shown(value: Any) -> str:
    """A short rendering of a value for a message."""
    if isinstance(value, str):
        return '"' + value + '"'
    if isinstance(value, bool):
        return "true" if value else "false"
    if value is None:
        return "null"
    if isinstance(value, int | float):
        return repr(value)
    return kind_name(value)


def is_number(value: Any) -> bool:
    """A JSON number (not a boolean) or the string "Infinity"."""
    return (isinstance(value, int | float) and not isinstance(value, bool)) or (
        value == INFINITY_TEXT
    )


def as_double(value: Any) -> float | None:
    """The value as the engine reads a length or coordinate; None when it cannot."""
    if value == INFINITY_TEXT:
        return INFINITY_VALUE
    if isinstance(value, bool) or not isinstance(value, int | float):
        return None
    return float(value)


def as_float(value: Any) -> float | None:
    """The value as the engine reads a float32 setting; None when it cannot."""
    if isinstance(value, bool):
        return 1.0 if value else 0.0
    return as_double(value)


def as_int32(value: Any) -> int | None:
    """The value as the engine reads an int32 (floating numbers truncated); None when it cannot.

    Numbers outside the int32 range give None too; `int32_fault` tells the two apart.
    """
    if isinstance(value, bool):
        return int(value)
    if isinstance(value, int):
        return value if INT32_MIN <= value <= INT32_MAX else None
    if isinstance(value, float):
        if not math.isfinite(value):
            return None
        t = math.trunc(value)
        return t if INT32_MIN <= t <= INT32_MAX else None
    return None


def int32_fault(value: Any) -> str:
    """Why `as_int32` refused a value."""
    if isinstance(value, int | float) and not isinstance(value, bool) or value == INFINITY_TEXT:
        return f"{shown(value)} is outside the range of a 32-bit integer"
    return f"it is {kind_name(value)}"


def float32_overflows(number: float) -> bool:
    """A finite double that becomes infinite as float32."""
    return math.isfinite(number) and abs(number) > FLOAT32_MAX * (1 + 2**-25)
