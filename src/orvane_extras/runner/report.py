"""The one-line account of a finished run: what was computed, how fast, and how big it is."""

from __future__ import annotations

import os
from dataclasses import dataclass
from pathlib import Path

from orvane_extras.runner.table import UnreadableTable, read_table


@dataclass(frozen=True, slots=True)
class RunReport:
    """A successful run: its cells and subdomains, its wall time in seconds, its output."""

    output: Path
    cells: int
    subdomains: int
    seconds: float
    output_bytes: int

    @classmethod
    def of(cls, hdf5_file: str | os.PathLike[str], output: Path, seconds: float) -> RunReport:
        try:
            table = read_table(os.fspath(hdf5_file))
        except UnreadableTable:
            table = []
        return cls(
            output=output,
            cells=sum(entry.cells for entry in table),
            subdomains=len(table),
            seconds=seconds,
            output_bytes=output.stat().st_size,
        )

    @property
    def cells_per_second(self) -> float:
        return self.cells / self.seconds if self.seconds > 0 else float("inf")

    def __str__(self) -> str:
        plural = "" if self.subdomains == 1 else "s"
        return (
            f"{self.cells:,} cells in {self.subdomains} subdomain{plural} in "
            f"{self.seconds:.2f} s ({_si(self.cells_per_second)} cells/s); "
            f"{self.output} ({_bytes(self.output_bytes)})"
        )


def _si(value: float) -> str:
    for factor, prefix in ((1e9, "G"), (1e6, "M"), (1e3, "k")):
        if value >= factor:
            return f"{value / factor:.3g}{prefix}"
    return f"{value:.3g}"


def _bytes(size: int) -> str:
    if size < 1000:
        return f"{size} B"
    value, unit = size / 1e3, "kB"
    for larger in ("MB", "GB"):
        if value < 1000:
            break
        value, unit = value / 1000, larger
    return f"{value:.1f} {unit}"
