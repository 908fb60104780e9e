"""Reads the specification file as the engine's JSON reader would, reporting what it refuses."""

from __future__ import annotations

import json
import math
import os
import re
from pathlib import Path
from typing import Any

from orvane_extras.checker.report import ROOT, Pointer, Report

# A number literal that may be too large for a double: one with a three-digit exponent.
_MAY_OVERFLOW = re.compile(r"[eE]\+?\d{3}")


class _Refused(ValueError):
    pass


def _refuse_constant(name: str) -> Any:
    raise _Refused(name)


def load_document(path: str | os.PathLike[str], report: Report) -> Any | None:
    """The parsed document, or None (after reporting why) when the engine could not read it."""
    try:
        raw = Path(path).read_bytes()
    except OSError as e:
        report.error(ROOT, f"cannot be read ({e.strerror}); check the path")
        return None
    try:
        text = raw.decode("utf-8-sig")
    except UnicodeDecodeError as e:
        report.error(ROOT, f"is not UTF-8 text (byte {e.start}); save it as UTF-8")
        return None
    duplicates: dict[int, list[str]] = {}

    def pairs(items: list[tuple[str, Any]]) -> dict[str, Any]:
        obj: dict[str, Any] = {}
        for key, value in items:
            if key in obj:
                duplicates.setdefault(id(obj), []).append(key)
            obj[key] = value
        return obj

    try:
        document = json.loads(text, object_pairs_hook=pairs, parse_constant=_refuse_constant)
    except _Refused as e:
        report.error(
            ROOT,
            f"is not valid JSON: the bare token {e} is not a JSON number; "
            'write a finite number, or the string "Infinity" for an unbounded value',
        )
        return None
    except json.JSONDecodeError as e:
        report.error(ROOT, f"is not valid JSON: {e.msg} at line {e.lineno}, column {e.colno}")
        return None
    except RecursionError:
        report.warning(
            ROOT, "nests arrays or objects too deeply for the checker, so it was not checked"
        )
        return None
    if duplicates or _MAY_OVERFLOW.search(text):
        _report_values(document, duplicates, report)
    if not isinstance(document, dict):
        report.error(ROOT, "must hold one JSON object with the simulation's keys")
        return None
    return document


def _report_values(document: Any, duplicates: dict[int, list[str]], report: Report) -> None:
    """Repeated keys and numbers too large for the engine's reader, wherever they are."""
    stack: list[tuple[Any, Pointer]] = [(document, ROOT)]
    while stack:
        value, ptr = stack.pop()
        if isinstance(value, dict):
            for key in duplicates.get(id(value), []):
                report.warning(
                    ptr / key, f'the key "{key}" appears more than once; only the last is used'
                )
            stack.extend((v, ptr / k) for k, v in reversed(value.items()))
        elif isinstance(value, list):
            stack.extend((v, ptr / i) for i, v in reversed(list(enumerate(value))))
        elif isinstance(value, float) and not math.isfinite(value):
            report.error(ptr, "the number is too large to be read; write a finite value")
