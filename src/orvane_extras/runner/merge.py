"""Merges the output files of several engine processes into one, in table order."""

from __future__ import annotations

from collections.abc import Mapping, Sequence
from contextlib import ExitStack

import h5py


def merge_outputs(sources: Mapping[str, str], order: Sequence[str], target: str) -> None:
    """Writes `target` with the group of every subdomain in `order`, copied from the output file
    that `sources` names for it.

    The copy is the library's object copy: the datasets keep their compound complex datatype,
    shape and contiguous layout, as the engine wrote them. Raises OSError or KeyError when a
    source or one of its groups cannot be read.
    """
    with ExitStack() as stack:
        dst = stack.enter_context(h5py.File(target, "w"))
        opened: dict[str, h5py.File] = {}
        for name in order:
            path = sources[name]
            if path not in opened:
                opened[path] = stack.enter_context(h5py.File(path, "r"))
            src = opened[path]
            src.copy(src[name], dst, name)
