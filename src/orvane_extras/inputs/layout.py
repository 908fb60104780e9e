"""Where the input HDF5 files keep their data: the one place that knows their layout.

These writers check nothing beyond the layout itself, so that tests can write deliberately
inconsistent files; `Simulation` checks its inputs before it calls them.

- input file: "grid/x", "grid/y", "grid/z" (float32 boundaries); "subdomains/<name>/span_inds"
  (int32: x0, x1, y0, y1, z0, z1); "custom_medium/istr_ind" (int32, increasing) and one group
  "custom_medium/custom_%04d" per structure with a custom medium;
- frequency file: "frequency/freqs" (float32, hertz).
"""

from __future__ import annotations

import os
from collections.abc import Mapping, Sequence

import h5py
import numpy as np
from numpy.typing import ArrayLike


def write_grid(file: h5py.File, axes: Sequence[ArrayLike]) -> None:
    """The primal boundaries of the three axes (x, y, z) as float32."""
    group = file.create_group("grid")
    for name, values in zip("xyz", axes, strict=True):
        group[name] = np.asarray(values, dtype=np.float32)


def write_subdomains(file: h5py.File, spans: Mapping[str, ArrayLike]) -> None:
    """One group per subdomain with its "span_inds" as int32."""
    table = file.create_group("subdomains")
    for name, span in spans.items():
        table.create_group(name)["span_inds"] = np.asarray(span, dtype=np.int32)


def custom_group_name(str_index: int) -> str:
    """The group of the custom medium of structure `str_index`: custom_0007, custom_12345."""
    return f"custom_{str_index:04d}"


def write_custom_media(file: h5py.File, media: Mapping[int, Mapping[str, np.ndarray]]) -> None:
    """The custom-medium groups, keyed by the "str_index" of their structures, with the datasets
    of each (name → array, written with its dtype); "istr_ind" lists the keys in increasing
    order, as the engine expects."""
    root = file.create_group("custom_medium")
    indices = sorted(media)
    root["istr_ind"] = np.asarray(indices, dtype=np.int32)
    for k in indices:
        group = root.create_group(custom_group_name(k))
        for name, data in media[k].items():
            group[name] = data


def write_frequencies(path: str | os.PathLike[str], frequencies: ArrayLike) -> None:
    """The frequency file: "frequency/freqs" as float32 (hertz)."""
    with h5py.File(path, "w") as f:
        f.create_group("frequency")["freqs"] = np.asarray(frequencies, dtype=np.float32)
