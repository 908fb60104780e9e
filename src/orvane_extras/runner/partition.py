"""Splits the subdomain table into shares for several engine processes, and writes the small
input file of one share."""

from __future__ import annotations

import heapq
import os
from collections.abc import Sequence

import h5py

from orvane_extras.runner.table import SPAN, TABLE, SubdomainEntry


def split(entries: Sequence[SubdomainEntry], count: int) -> list[list[SubdomainEntry]]:
    """At most `count` non-empty shares of similar cell counts, each in table order.

    The largest subdomains are placed first, each on the share with the fewest cells so far
    (ties go to the lower share), which keeps the largest share within one subdomain of the mean.
    The shares are listed in the table order of their first subdomains.
    """
    count = max(1, min(count, len(entries)))
    loads = [(0, share) for share in range(count)]
    placed: list[list[int]] = [[] for _ in range(count)]
    by_size = sorted(range(len(entries)), key=lambda i: (-entries[i].cells, i))
    for index in by_size:
        load, share = heapq.heappop(loads)
        placed[share].append(index)
        heapq.heappush(loads, (load + entries[index].cells, share))
    shares = [sorted(indices) for indices in placed if indices]
    shares.sort(key=lambda indices: indices[0])
    return [[entries[i] for i in indices] for indices in shares]


def write_share_input(source: str, target: str, names: Sequence[str]) -> None:
    """Writes `target`: an input file whose subdomain table lists only `names`.

    The table holds copies of those subdomains' "span_inds" datasets (same datatype and shape);
    every other member of the root ("grid", "custom_medium", ...) is an external link to the same
    member of `source`, so no bulk data is copied and the engine reads the original.
    """
    source = os.path.abspath(source)
    with h5py.File(source, "r") as src, h5py.File(target, "w") as dst:
        for member in src:
            if member != TABLE:
                dst[member] = h5py.ExternalLink(source, "/" + member)
        table = dst.create_group(TABLE)
        for name in names:
            group = table.create_group(name)
            src.copy(src[TABLE][name][SPAN], group, SPAN)
