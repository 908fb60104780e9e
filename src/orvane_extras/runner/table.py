"""The subdomain table of an input file, read the way the engine reads it."""

from __future__ import annotations

from collections.abc import Iterable
from dataclasses import dataclass

import h5py
import numpy as np

TABLE = "subdomains"
SPAN = "span_inds"


@dataclass(frozen=True, slots=True)
class SubdomainEntry:
    """One member group of "/subdomains": its name and its number of cells."""

    name: str
    cells: int


class UnreadableTable(Exception):
    """The table is one the engine rejects (it ends with its internal error), or not a file."""


def read_table(hdf5_file: str) -> list[SubdomainEntry]:
    """The subdomains in the order the engine computes them: increasing byte order of the names.

    Members that are not groups are skipped, as the engine skips them. Raises `UnreadableTable`
    for a table the engine would stop on: no "/subdomains" group, a member group without an
    integer "span_inds" of at least six values.
    """
    try:
        with h5py.File(hdf5_file, "r") as f:
            table = f.get(TABLE)
            if not isinstance(table, h5py.Group):
                raise UnreadableTable(f"no group '/{TABLE}'")
            entries = [_entry(table, name) for name in _names(table)]
    except OSError as e:
        raise UnreadableTable(str(e)) from e
    return [e for e in entries if e is not None]


def _names(table: h5py.Group) -> list[str]:
    # h5py lists a group that tracks creation order in that order; the engine always uses names.
    return engine_order(table.keys())


def engine_order(names: Iterable[str]) -> list[str]:
    """Subdomain names in the order the engine computes and writes them: byte order."""
    return sorted(names, key=lambda name: name.encode("utf-8", "surrogateescape"))


def _entry(table: h5py.Group, name: str) -> SubdomainEntry | None:
    try:
        member = table[name]
    except KeyError:  # a dangling link: the engine cannot open it either, and skips it
        return None
    if not isinstance(member, h5py.Group):
        return None
    span = member.get(SPAN)
    if not isinstance(span, h5py.Dataset) or span.dtype.kind not in "iu" or span.size < 6:
        raise UnreadableTable(f"'/{TABLE}/{name}' has no integer '{SPAN}' of six values")
    x0, x1, y0, y1, z0, z1 = (int(v) for v in np.asarray(span[()]).reshape(-1)[:6])
    return SubdomainEntry(name, max(x1 - x0, 0) * max(y1 - y0, 0) * max(z1 - z0, 0))
