"""The entries of "struct_list": their numbering, their medium and their geometry."""

from __future__ import annotations

from dataclasses import dataclass
from typing import Any

from orvane_extras.checker import keys
from orvane_extras.checker.geometry import GeometryChecker, Walk
from orvane_extras.checker.media import MediumFacts
from orvane_extras.checker.reading import INT32, STRING, Reader
from orvane_extras.checker.report import Pointer
from orvane_extras.checker.shapes import IDENTITY, Bounds

MEDIUM_BACKGROUND, MEDIUM_PEC, MEDIUM_PMC = 65530, 65532, 65533
SPECIAL_CODES = {MEDIUM_BACKGROUND: "vacuum", MEDIUM_PEC: "PEC", MEDIUM_PMC: "PMC"}
LARGEST_CODE = 65535


@dataclass
class StructureFacts:
    """What the cross-file checks need of one structure."""

    pointer: Pointer
    str_index: int
    medium: str | None  # the kind of its medium ("Custom", "PEC", "FullyAnisotropic", …)
    medium_index: int | None  # its entry in "medium_list", if any
    bounds: Bounds | None


def check_structures(
    document: dict[str, Any], reader: Reader, root: Pointer, media: list[MediumFacts]
) -> list[StructureFacts]:
    entries = document.get("struct_list")
    if not isinstance(entries, list):
        return []
    if not entries:
        reader.report.warning(
            root / "struct_list", "struct_list is empty: the run gives vacuum everywhere"
        )
    geometry = GeometryChecker(reader)
    found = []
    for i, entry in enumerate(entries):
        facts = _check_structure(entry, root / "struct_list" / i, reader, geometry, media)
        if facts is not None:
            found.append(facts)
    return found


def _check_structure(
    entry: Any, ptr: Pointer, r: Reader, geometry: GeometryChecker, media: list[MediumFacts]
) -> StructureFacts | None:
    if not isinstance(entry, dict):
        r.report.error(
            ptr,
            'each structure must be an object with "str_index", "mat_index" and its geometry keys',
        )
        return None
    r.optional(entry, "name", ptr, STRING, "a string or null", null_ok=True)
    str_index = r.value(entry, "str_index", ptr, INT32, "an integer, the structure's number")
    mat_index = r.value(entry, "mat_index", ptr, INT32, "an integer, the index of its medium")
    bounds = geometry.check(entry, ptr, Walk(IDENTITY), keys.STRUCTURE)
    r.optional(entry, "public_str_index", ptr, INT32, "an integer", null_ok=False)
    medium, medium_index = _medium_of(mat_index, ptr, r, media)
    if str_index is None:
        return None
    return StructureFacts(ptr, str_index, medium, medium_index, bounds)


def _medium_of(
    mat_index: int | None, ptr: Pointer, r: Reader, media: list[MediumFacts]
) -> tuple[str | None, int | None]:
    if mat_index is None:
        return None, None
    here = ptr / "mat_index"
    if not 0 <= mat_index <= LARGEST_CODE:
        r.report.error(
            here,
            f"mat_index {mat_index} is no medium; use an index into medium_list (0 to "
            f"{len(media) - 1})"
            if media
            else f"mat_index {mat_index} is no medium; add media "
            "to medium_list and use an index into it",
        )
        return None, None
    if mat_index >= MEDIUM_BACKGROUND:
        if mat_index not in SPECIAL_CODES:
            r.report.warning(
                here,
                f"mat_index {mat_index} is a reserved code, not a medium; use an index into "
                "medium_list",
            )
            return None, None
        return SPECIAL_CODES[mat_index], None
    if mat_index >= len(media):
        r.report.error(
            here,
            f"mat_index {mat_index} names no entry of medium_list ({len(media)} entries); the "
            "load fails",
        )
        return None, None
    return media[mat_index].kind, mat_index
