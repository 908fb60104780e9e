"""The arguments of `run`, checked before anything starts."""

from __future__ import annotations

import math
import os
from collections.abc import Callable
from dataclasses import dataclass
from pathlib import Path
from typing import Any

from orvane_extras.errors import GencoeffsError
from orvane_extras.runner.cluster import ClusterFailure, import_distributed
from orvane_extras.runner.progress import ProgressEvent

PathLike = str | os.PathLike[str]
ProgressRequest = Callable[[ProgressEvent], None] | bool | None

SCHEMES = (0, 1, 2)
MAX_THREADS = 1024  # the engine's own limit


@dataclass(frozen=True, slots=True)
class RunRequest:
    """A checked request: absolute input paths, the output path as given, and the counts."""

    json_file: str
    hdf5_file: str
    frequency_file: str
    file_out: Path
    scheme: int
    check: bool
    threads: int
    workers: int  # at least 1 (0 has become the number of cores), or 0 with a scheduler
    timeout: float | None
    progress: ProgressRequest
    scheduler: str | None

    @property
    def inputs(self) -> tuple[str, str, str]:
        return (self.json_file, self.hdf5_file, self.frequency_file)


def _path(name: str, value: object) -> str:
    if not isinstance(value, str | os.PathLike):
        raise TypeError(f"{name} must be a str or os.PathLike, not {type(value).__name__}")
    text = os.fspath(value)
    if not isinstance(text, str):
        raise TypeError(f"{name} must name a path as text, not {type(text).__name__}")
    if not text:
        raise ValueError(f"{name} is empty")
    if "\0" in text:
        raise ValueError(f"{name} must not contain a NUL character: {text!r}")
    try:
        text.encode("utf-8")
    except UnicodeEncodeError:
        # A file name of bytes that are not UTF-8 reaches Python as lone surrogates.
        raise ValueError(f"{name} is not valid UTF-8, which the engine needs: {text!r}") from None
    return text


def _input(name: str, value: object) -> str:
    # A missing or unreadable input is the input check's to report (or the engine's, without
    # the check), like any other fault of an input.
    return os.path.abspath(_path(name, value))


def _output(value: object, inputs: tuple[str, str, str]) -> Path:
    path = Path(_path("file_out", value))
    fault = None
    if path.is_dir():
        fault = f"the output path {str(path)!r} is a directory; name a file"
    elif not path.parent.is_dir():
        fault = f"the directory of the output {str(path)!r} does not exist; create it first"
    elif path.exists() and any(os.path.exists(i) and os.path.samefile(path, i) for i in inputs):
        fault = f"the output path {str(path)!r} is one of the input files; name another file"
    if fault is not None:
        raise GencoeffsError(fault, stage="output", inputs=inputs)
    return path


def _count(name: str, value: object, meaning: str) -> int:
    if not isinstance(value, int) or isinstance(value, bool):
        raise TypeError(f"{name} must be an int, not {type(value).__name__}")
    if value < 0:
        raise ValueError(f"{name} must be 0 ({meaning}) or more, not {value}")
    return value


def _timeout(value: object) -> float | None:
    if value is None:
        return None
    if not isinstance(value, int | float) or isinstance(value, bool):
        raise TypeError(f"timeout must be a number of seconds or None, not {type(value).__name__}")
    if not value > 0:  # also refuses NaN
        raise ValueError(f"timeout must be more than 0 seconds, not {value}")
    return None if math.isinf(value) else float(value)


def _progress(value: Any) -> ProgressRequest:
    if value is None or isinstance(value, bool) or callable(value):
        return value  # type: ignore[no-any-return]
    raise TypeError(f"progress must be a callable, True, False or None, not {type(value).__name__}")


def _scheduler(value: object, inputs: tuple[str, str, str]) -> str | None:
    if value is None:
        return None
    if not isinstance(value, str):
        raise TypeError(f"scheduler must be an address (str) or None, not {type(value).__name__}")
    if not value.strip():
        raise ValueError("scheduler is empty; give the address of a scheduler, tcp://HOST:PORT")
    try:
        import_distributed()
    except ClusterFailure as e:
        raise GencoeffsError(str(e), stage="cluster", inputs=inputs) from e
    return value.strip()


def validate(
    json_file: object,
    hdf5_file: object,
    frequency_file: object,
    file_out: object,
    subpixel_scheme: object,
    *,
    check: object,
    threads: object,
    workers: object,
    timeout: object,
    progress: object,
    scheduler: object,
) -> RunRequest:
    """The checked request; raises TypeError for a value of the wrong kind, ValueError for one
    out of range, and GencoeffsError for an output path that cannot be written (stage "output")
    or a scheduler without the packages to reach it (stage "cluster")."""
    if not isinstance(subpixel_scheme, int) or isinstance(subpixel_scheme, bool):
        raise TypeError(f"subpixel_scheme must be an int, not {type(subpixel_scheme).__name__}")
    if subpixel_scheme not in SCHEMES:
        raise ValueError(f"subpixel_scheme must be 0, 1 or 2, not {subpixel_scheme}")
    if not isinstance(check, bool):
        raise TypeError(f"check must be a bool, not {type(check).__name__}")
    thread_count = _count("threads", threads, "one per core")
    if thread_count > MAX_THREADS:
        raise ValueError(f"threads must be at most {MAX_THREADS}, not {thread_count}")
    inputs = (
        _input("json_file", json_file),
        _input("hdf5_file", hdf5_file),
        _input("frequency_file", frequency_file),
    )
    address = _scheduler(scheduler, inputs)
    if address is None:
        worker_count = _count("workers", workers, "one per core") or os.process_cpu_count() or 1
    else:  # 0 is counted on the cluster
        worker_count = _count("workers", workers, "one task per worker thread of the cluster")
    return RunRequest(
        *inputs,
        file_out=_output(file_out, inputs),
        scheme=subpixel_scheme,
        check=check,
        threads=thread_count,
        workers=worker_count,
        timeout=_timeout(timeout),
        progress=_progress(progress),
        scheduler=address,
    )
