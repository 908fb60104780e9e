"""Collects the problems of one input file, each at a location inside it."""

from __future__ import annotations

from dataclasses import dataclass, field

from orvane_extras.problems import Problem, Severity


@dataclass(frozen=True, slots=True)
class Pointer:
    """A JSON pointer (``/struct_list/3/radius``) built one step at a time: ``ptr / "key" / 3``."""

    parts: tuple[str | int, ...] = ()

    def __truediv__(self, part: str | int) -> Pointer:
        return Pointer((*self.parts, part))

    def __str__(self) -> str:
        return "".join("/" + str(p).replace("~", "~0").replace("/", "~1") for p in self.parts)


ROOT = Pointer()


@dataclass
class Report:
    """The problems found in one file, in the order they were found."""

    file: str
    problems: list[Problem] = field(default_factory=list)

    def error(self, location: Pointer | str, message: str) -> None:
        self._add(Severity.ERROR, location, message)

    def warning(self, location: Pointer | str, message: str) -> None:
        self._add(Severity.WARNING, location, message)

    @property
    def has_errors(self) -> bool:
        return any(p.is_error for p in self.problems)

    def _add(self, severity: Severity, location: Pointer | str, message: str) -> None:
        self.problems.append(Problem(severity, self.file, str(location), message))
