"""Runs the engine in child processes: never in the caller's."""

from __future__ import annotations

import os
from collections.abc import Callable
from dataclasses import dataclass
from pathlib import Path

PathLike = str | os.PathLike[str]


@dataclass(frozen=True, slots=True)
class ProgressEvent:
    """One finished subdomain: its name, how many are done and how many there are."""

    subdomain: str
    done: int
    total: int
    cells: int


def run(
    json_file: PathLike,
    hdf5_file: PathLike,
    frequency_file: PathLike,
    file_out: PathLike,
    subpixel_scheme: int = 1,
    *,
    check: bool = True,
    threads: int = 1,
    workers: int = 1,
    timeout: float | None = None,
    progress: Callable[[ProgressEvent], None] | bool | None = None,
) -> Path:
    raise NotImplementedError
