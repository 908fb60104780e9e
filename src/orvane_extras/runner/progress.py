"""Turns the subdomains the engine processes report into `ProgressEvent`s or a progress bar."""

from __future__ import annotations

import sys
from collections.abc import Callable, Sequence
from dataclasses import dataclass
from types import TracebackType
from typing import Any

from orvane_extras.runner.table import SubdomainEntry


@dataclass(frozen=True, slots=True)
class ProgressEvent:
    """One finished subdomain: its name, how many subdomains are done (this one included) and
    how many the run computes, and the number of cells of this subdomain."""

    subdomain: str
    done: int
    total: int
    cells: int


ProgressCallback = Callable[[ProgressEvent], None]


class Progress:
    """Counts finished subdomains and passes each on to a callback, a bar, or nowhere."""

    def __init__(
        self, request: ProgressCallback | bool | None, table: Sequence[SubdomainEntry]
    ) -> None:
        self._cells = {entry.name: entry.cells for entry in table}
        self._total = len(table)
        self._done = 0
        self._callback: ProgressCallback | None = None
        self._bar: Any = None
        if callable(request):
            self._callback = request
        elif request is True and sys.stderr.isatty():
            from tqdm import tqdm

            total_cells = sum(self._cells.values())
            self._bar = tqdm(
                total=total_cells or self._total,
                unit="cell" if total_cells else "subdomain",
                unit_scale=True,
                file=sys.stderr,
                leave=False,
            )

    def __enter__(self) -> Progress:
        return self

    def __exit__(
        self,
        kind: type[BaseException] | None,
        error: BaseException | None,
        trace: TracebackType | None,
    ) -> None:
        if self._bar is not None:
            self._bar.close()

    def finished(self, name: str) -> None:
        self._done += 1
        cells = self._cells.get(name, 0)
        # A table the runner could not read leaves the total to the engine's reports.
        total = max(self._total, self._done)
        if self._bar is not None:
            self._bar.update(cells if self._bar.unit == "cell" else 1)
            self._bar.set_postfix_str(name, refresh=False)
        if self._callback is not None:
            self._callback(ProgressEvent(name, self._done, total, cells))
