"""What the checker reports about an input: one `Problem` per finding."""

from __future__ import annotations

import enum
from dataclasses import dataclass


class Severity(enum.StrEnum):
    """How bad a problem is: an error stops the run, a warning only reports."""

    ERROR = "error"
    WARNING = "warning"


@dataclass(frozen=True, slots=True)
class Problem:
    """One finding about one input file.

    `location` is a JSON pointer into the specification (``/struct_list/3/radius``), the path of
    an object in an HDF5 file (``/grid/z``), or ``""`` for the file as a whole. `message` says
    what is wrong and how to fix it.
    """

    severity: Severity
    file: str
    location: str
    message: str

    @property
    def is_error(self) -> bool:
        return self.severity is Severity.ERROR

    def __str__(self) -> str:
        where = f"{self.file}:{self.location}" if self.location else self.file
        return f"{where}: {self.severity}: {self.message}"


def errors(problems: list[Problem]) -> list[Problem]:
    """The problems that stop a run."""
    return [p for p in problems if p.is_error]
