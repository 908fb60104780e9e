"""The engine's coordinate tolerance: twice the float32 spacing just above a value."""

from __future__ import annotations

import numpy as np

_SMALLEST = 2.0**-23


def coordinate_tolerance(x: float) -> float:
    f = np.float32(x)
    if not np.isfinite(f):
        return _SMALLEST
    step = float(np.nextafter(f, np.float32(np.inf))) - float(f)
    return max(_SMALLEST, 2.0 * step)
