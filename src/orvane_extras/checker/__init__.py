"""Checks the three input files of a run without running the engine.

`check` reports everything that would stop the engine or make its load fail (errors), and what
the engine would read differently from what was most likely meant (warnings): unknown keys,
values it maps silently to a default, an input without structures. It reads files that any
tool wrote, not only the input builder's.
"""

from __future__ import annotations

import os
import sys

from orvane_extras.checker import crosscheck
from orvane_extras.checker.document import load_document
from orvane_extras.checker.hdf5_files import check_frequencies, check_input
from orvane_extras.checker.media import check_media
from orvane_extras.checker.reading import Reader
from orvane_extras.checker.report import ROOT, Report
from orvane_extras.checker.settings import check_settings
from orvane_extras.checker.structures import check_structures
from orvane_extras.problems import Problem

PathLike = str | os.PathLike[str]

# Deeply nested geometry is walked recursively, a few frames per level.
_RECURSION = 20_000


def check(json_file: PathLike, hdf5_file: PathLike, frequency_file: PathLike) -> list[Problem]:
    """The problems of the three input files, errors and warnings: those of the specification
    first, then those of the input HDF5 file, then those of the frequency file."""
    spec = Report(os.fspath(json_file))
    hdf5 = Report(os.fspath(hdf5_file))
    frequency = Report(os.fspath(frequency_file))
    limit = sys.getrecursionlimit()
    sys.setrecursionlimit(max(limit, _RECURSION))
    try:
        document = load_document(json_file, spec)
        settings = media = structures = None
        if document is not None:
            reader = Reader(spec)
            settings = check_settings(document, reader)
            media = check_media(document, reader, ROOT)
            structures = check_structures(document, reader, ROOT, media)
    finally:
        sys.setrecursionlimit(limit)
    facts = check_input(hdf5_file, hdf5)
    freqs = check_frequencies(frequency_file, frequency)
    if structures is not None:
        crosscheck.check_custom_structures(structures, facts, spec)
    if media is not None and freqs is not None:
        crosscheck.check_tensors(media, freqs, spec)
    if settings is not None:
        crosscheck.check_periodic_extent(settings, facts, spec)
    return spec.problems + hdf5.problems + frequency.problems
