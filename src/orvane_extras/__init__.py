"""Orvane extras: the material coefficients of an FDTD simulation.

- `orvane_extras.inputs` builds the three input files of a run from Python objects;
- `check` reads three input files and reports what is wrong with them;
- `run` computes the coefficients in a child process, so that no input can end the caller's.

The engine itself is the extension module ``orvane_extras._isolated_extension``; call it only
from a worker process, since an inconsistency in its input ends that process with exit status 1.
"""

from __future__ import annotations

import importlib
from typing import TYPE_CHECKING, Any

if TYPE_CHECKING:
    from orvane_extras.checker import check
    from orvane_extras.errors import GencoeffsError, InputWarning
    from orvane_extras.problems import Problem, Severity
    from orvane_extras.runner import ProgressEvent, run

# The public names load on first use, so that importing the extension module (which imports this
# package first) in a worker process does not load the check's and the runner's dependencies.
_HOMES = {
    "check": "orvane_extras.checker",
    "GencoeffsError": "orvane_extras.errors",
    "InputWarning": "orvane_extras.errors",
    "Problem": "orvane_extras.problems",
    "Severity": "orvane_extras.problems",
    "ProgressEvent": "orvane_extras.runner",
    "run": "orvane_extras.runner",
}

__all__ = ["GencoeffsError", "InputWarning", "Problem", "ProgressEvent", "Severity", "check", "run"]


def __getattr__(name: str) -> Any:
    home = _HOMES.get(name)
    if home is None:
        raise AttributeError(f"module 'orvane_extras' has no attribute {name!r}")
    value = getattr(importlib.import_module(home), name)
    globals()[name] = value
    return value


def __dir__() -> list[str]:
    return sorted([*globals(), *_HOMES])
