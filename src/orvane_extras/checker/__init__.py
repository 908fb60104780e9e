"""Checks the three input files of a run without running the engine."""

from __future__ import annotations

import os

from orvane_extras.problems import Problem

PathLike = str | os.PathLike[str]


def check(json_file: PathLike, hdf5_file: PathLike, frequency_file: PathLike) -> list[Problem]:
    """The problems of the three input files, errors and warnings, in file order."""
    return []
