"""The two files a picture reads: the run's input HDF5 file (the grid and the subdomain table,
read by the input check) and the engine's output (one group per subdomain)."""

from __future__ import annotations

import os
from dataclasses import dataclass
from typing import Any

import h5py
import numpy as np
from numpy.typing import NDArray

from orvane_extras.checker.hdf5_files import check_input
from orvane_extras.checker.report import Report
from orvane_extras.runner.table import engine_order

PathLike = str | os.PathLike[str]
Span = tuple[int, int, int, int, int, int]
DATASETS = ("eps", "mu")


@dataclass(frozen=True)
class GridTable:
    """The cell boundaries per axis (float32 values as doubles) and the subdomain spans
    (x0, x1, y0, y1, z0, z1), in the engine's order of the subdomains."""

    boundaries: tuple[NDArray[np.float64], NDArray[np.float64], NDArray[np.float64]]
    spans: dict[str, Span]

    @property
    def cells(self) -> tuple[int, int, int]:
        x, y, z = (len(b) - 1 for b in self.boundaries)
        return x, y, z


def read_grid(path: PathLike) -> GridTable:
    """Raises ValueError with the check's first error when the file has no usable grid or
    table."""
    report = Report(os.fspath(path))
    facts = check_input(path, report, custom_media=False)
    errors = [p for p in report.problems if p.is_error]
    if errors:
        raise ValueError(f"cannot read the grid and subdomains: {errors[0]}")
    assert facts.grid is not None
    x, y, z = (np.asarray(b, dtype=np.float64) for b in facts.grid)
    spans = {name: _span(facts.spans[name]) for name in engine_order(facts.spans)}
    return GridTable((x, y, z), spans)


def _span(values: list[int]) -> Span:
    x0, x1, y0, y1, z0, z1 = values
    return x0, x1, y0, y1, z0, z1


@dataclass(frozen=True)
class OutputGroup:
    """One subdomain of an output: its name, cells per axis and number of frequencies."""

    name: str
    shape: tuple[int, int, int]
    frequencies: int


def open_output(path: PathLike) -> h5py.File:
    try:
        return h5py.File(path, "r")
    except FileNotFoundError:
        raise ValueError(f"{os.fspath(path)}: the output file does not exist") from None
    except OSError as e:
        raise ValueError(f"{os.fspath(path)}: not an HDF5 file ({e})") from None


def output_groups(f: h5py.File) -> list[OutputGroup]:
    """The subdomains of an open output in the engine's order; ValueError when the file is not
    an output: every member a group with "eps" and "mu" of shape (frequencies, sx, sy, sz, 9)
    and complex values."""
    where = f.filename
    groups = []
    for name in engine_order(f.keys()):
        group = f.get(name)
        if not isinstance(group, h5py.Group):
            raise ValueError(f"{where}: '/{name}' is not a group, so this is not an output file")
        shapes = []
        for key in DATASETS:
            ds = group.get(key)
            if not isinstance(ds, h5py.Dataset):
                raise ValueError(
                    f"{where}: '/{name}' has no dataset '{key}', so this is not an output file"
                )
            if ds.ndim != 5 or ds.shape[4] != 9 or not _complex(ds.dtype):
                raise ValueError(
                    f"{where}: '/{name}/{key}' has shape {ds.shape} and type {ds.dtype}; an output "
                    "holds complex values of shape (frequencies, sx, sy, sz, 9)"
                )
            shapes.append(ds.shape)
        if shapes[0] != shapes[1]:
            raise ValueError(
                f"{where}: '/{name}' has 'eps' of shape {shapes[0]} but 'mu' of shape {shapes[1]}"
            )
        f_count, sx, sy, sz, _ = shapes[0]
        groups.append(OutputGroup(name, (sx, sy, sz), f_count))
    if not groups:
        raise ValueError(f"{where}: the file holds no subdomain groups, so it is not an output")
    return groups


def _complex(dtype: np.dtype[np.generic]) -> bool:
    return dtype.kind == "c" or (dtype.names is not None and set(dtype.names) == {"r", "i"})


def as_complex(values: NDArray[Any]) -> NDArray[np.complex64]:
    """Values read from "eps" or "mu" as complex64 (h5py usually maps the compound itself)."""
    if values.dtype.names is not None:
        result = np.empty(values.shape, dtype=np.complex64)
        result.real, result.imag = values["r"], values["i"]
        return result
    return np.asarray(values, dtype=np.complex64)


def matched_spans(groups: list[OutputGroup], grid: GridTable, output: str) -> dict[str, Span]:
    """The span of every output group; ValueError when the output and the table disagree."""
    missing = [g.name for g in groups if g.name not in grid.spans]
    if missing:
        raise ValueError(
            f"{output}: subdomain {missing[0]!r} is not in the grid file's table "
            f"({', '.join(grid.spans) or 'empty'}); is this the output of that input?"
        )
    absent = [name for name in grid.spans if name not in {g.name for g in groups}]
    if absent:
        raise ValueError(
            f"{output}: the grid file's subdomain {absent[0]!r} has no group in the output; is "
            "this the output of that input?"
        )
    for g in groups:
        x0, x1, y0, y1, z0, z1 = grid.spans[g.name]
        span_shape = (x1 - x0, y1 - y0, z1 - z0)
        if span_shape != g.shape:
            raise ValueError(
                f"{output}: subdomain {g.name!r} holds {g.shape} cells but its span in the grid "
                f"file covers {span_shape}; is this the output of that input?"
            )
    return {g.name: grid.spans[g.name] for g in groups}
