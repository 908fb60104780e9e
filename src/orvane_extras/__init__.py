"""Orvane extras: the material coefficients of an FDTD simulation.

- `orvane_extras.inputs` builds the three input files of a run from Python objects;
- `check` reads three input files and reports what is wrong with them;
- `run` computes the coefficients in a child process, so that no input can end the caller's.

The engine itself is the extension module ``orvane_extras._isolated_extension``; call it only
from a worker process, since an inconsistency in its input ends that process with exit status 1.
"""

from orvane_extras.checker import check
from orvane_extras.errors import GencoeffsError, InputWarning
from orvane_extras.problems import Problem, Severity
from orvane_extras.runner import ProgressEvent, run

__all__ = ["GencoeffsError", "InputWarning", "Problem", "ProgressEvent", "Severity", "check", "run"]
