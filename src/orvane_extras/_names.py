"""The name a misspelt one most likely meant."""

from __future__ import annotations

import difflib
from collections.abc import Iterable


def closest(word: str, candidates: Iterable[str]) -> str | None:
    """The candidate a misspelt word most likely meant, if any is close."""
    options = list(candidates)
    by_case = {c.lower(): c for c in options}
    if word.strip().lower() in by_case:
        return by_case[word.strip().lower()]
    match = difflib.get_close_matches(word, options, n=1, cutoff=0.75)
    return match[0] if match else None


def did_you_mean(word: str, candidates: Iterable[str]) -> str:
    """'; did you mean "x"?' when a candidate is close, else ''."""
    match = closest(word, candidates)
    return f'; did you mean "{match}"?' if match is not None and match != word else ""
