"""The entries of "medium_list"."""

from __future__ import annotations

from dataclasses import dataclass, field
from typing import Any

from orvane_extras.checker import keys
from orvane_extras.checker.reading import ARRAY, BOOL, FLOAT, OBJECT, STRING, Reader
from orvane_extras.checker.report import Pointer
from orvane_extras.checker.values import is_number

MEDIUM_TYPES = ("Medium", "LossyMetal", "PEC", "PMC", "Custom", "Anisotropic", "FullyAnisotropic")
COMPONENT_TYPES = ("Medium", "PEC", "PMC")
# Words users write for a medium type, and the type they mean.
MEDIUM_SYNONYMS = {
    "dielectric": "Medium",
    "isotropic": "Medium",
    "material": "Medium",
    "metal": "LossyMetal",
    "conductor": "PEC",
    "anisotropicmedium": "Anisotropic",
}

# Keys each medium type reads, beyond "type", "penetrable" and "nonlinear_spec".
TYPE_KEYS = {
    "Medium": ("permittivity", "conductivity", "poles"),
    "LossyMetal": ("permittivity", "conductivity", "poles"),
    "Anisotropic": ("permittivity", "conductivity", "poles", "comp_types"),
    "FullyAnisotropic": ("permittivity", "conductivity"),
}


@dataclass
class MediumFacts:
    """What later checks need of one medium (`kind` is None when its type is unknown)."""

    kind: str | None  # "Medium", "LossyMetal", "PEC", "PMC", "Custom", "FullyAnisotropic"
    vacuum: bool = False
    tensor: list[float] = field(default_factory=list)  # FullyAnisotropic: 9 eps, then 9 sigma


def check_media(document: dict[str, Any], reader: Reader, root: Pointer) -> list[MediumFacts]:
    entries = document.get("medium_list")
    if not isinstance(entries, list):
        return []
    return [_check_medium(m, root / "medium_list" / i, reader) for i, m in enumerate(entries)]


def _check_medium(entry: Any, ptr: Pointer, r: Reader) -> MediumFacts:
    if not isinstance(entry, dict):
        r.report.error(ptr, 'each medium must be an object with a "type"')
        return MediumFacts(kind=None)
    r.optional(entry, "penetrable", ptr, BOOL, "true, false or null", null_ok=True)
    kind = r.value(entry, "type", ptr, STRING, f"one of {keys.one_of(MEDIUM_TYPES)}")
    facts = MediumFacts(kind=kind if kind in MEDIUM_TYPES else None)
    known = ["type", "penetrable", "nonlinear_spec", *TYPE_KEYS.get(str(kind), ())]
    if kind is not None and kind not in MEDIUM_TYPES:
        meant = MEDIUM_SYNONYMS.get(kind.lower().replace(" ", ""))
        hint = f'; did you mean "{meant}"?' if meant else keys.did_you_mean(kind, MEDIUM_TYPES)
        r.report.warning(
            ptr / "type",
            f'unknown medium type "{kind}", which the engine reads as vacuum; use one of '
            f"{keys.one_of(MEDIUM_TYPES)}{hint}",
        )
        return facts
    elif kind in ("Medium", "LossyMetal"):
        lossy = kind == "LossyMetal"
        values = _check_components(entry, ptr, [0, 1, 2], r, lossy)
        facts.vacuum = not lossy and values == [(1.0, 0.0, False)] * 3
        if lossy and entry.get("penetrable") is True:
            facts.kind = "Medium"
    elif kind == "Anisotropic":
        facts.kind = _check_anisotropic(entry, ptr, r)
    elif kind == "FullyAnisotropic":
        eps = r.member_vector(entry, "permittivity", ptr, 9, FLOAT, "numbers (the tensor by rows)")
        sigma = r.member_vector(entry, "conductivity", ptr, 9, FLOAT, "numbers (by rows)")
        if eps is not None and sigma is not None:
            facts.tensor = [float(v) for v in eps + sigma]
        if entry.get("poles"):
            r.report.warning(ptr / "poles", "a FullyAnisotropic medium takes no poles; remove them")
    elif kind in ("PEC", "PMC", "Custom"):
        for key in ("permittivity", "conductivity", "poles"):
            if key in entry:
                r.report.warning(ptr / key, f'a {kind} medium does not read "{key}"; remove it')
                known.append(key)
    if entry.get("nonlinear_spec") is not None:
        nl = r.convert(
            entry["nonlinear_spec"],
            ptr / "nonlinear_spec",
            OBJECT,
            "an object or null",
            name="nonlinear_spec",
        )
        if nl is not None:
            for key in keys.NONLINEAR:
                r.value(nl, key, ptr / "nonlinear_spec", FLOAT, "a number")
            r.unknown_keys(nl, ptr / "nonlinear_spec", keys.NONLINEAR, '"nonlinear_spec"')
            if facts.vacuum and nl.get("numiters"):
                facts.vacuum = False
    r.unknown_keys(entry, ptr, known, f"a {kind} medium" if kind else "a medium", keys.MEDIUM)
    return facts


def _check_components(
    entry: dict[str, Any], ptr: Pointer, components: list[int], r: Reader, lossy: bool
) -> list[tuple[float, float, bool]] | None:
    """(permittivity, conductivity, has poles) of each component read, as the engine reads them."""
    if not components:
        return []
    need = max(components) + 1
    eps = _per_component(entry, "permittivity", ptr, need, r, None)
    sigma = _per_component(entry, "conductivity", ptr, need, r, entry.get("permittivity"))
    poles = _check_poles(entry, ptr, components, r, lossy)
    if eps is None or sigma is None or poles is None:
        return None
    for j in components:
        if sigma[j] < 0:
            r.report.warning(
                ptr / "conductivity", "a negative conductivity makes the medium amplify; check it"
            )
            break
    return [(eps[j], sigma[j], poles[j]) for j in components]


def _per_component(
    entry: dict[str, Any], key: str, ptr: Pointer, need: int, r: Reader, permittivity: Any
) -> list[float] | None:
    """A number for all components, or an array of one number per component.

    The conductivity follows the permittivity: a number when it is a number, else an array.
    """
    if key not in entry:
        r.report.error(
            ptr / key, f'"{key}" is missing; add a number, or an array of one number per component'
        )
        return None
    value = entry[key]
    scalar = is_number(value if key == "permittivity" else permittivity)
    if scalar:
        number = r.convert(value, ptr / key, FLOAT, "a number", name=key)
        return None if number is None else [number] * 3
    if not isinstance(value, list) or len(value) < need:
        form = 'an array like "permittivity"' if key == "conductivity" else "a number or an array"
        r.report.error(ptr / key, f'"{key}" must be {form}, with one number per component x, y, z')
        return None
    numbers = [r.convert(v, ptr / key / j, FLOAT, "a number") for j, v in enumerate(value[:need])]
    if any(n is None for n in numbers):
        return None
    return [float(n) for n in numbers if n is not None]


def _check_poles(
    entry: dict[str, Any], ptr: Pointer, components: list[int], r: Reader, lossy: bool
) -> dict[int, bool] | None:
    """Whether each component read has poles; None when they cannot be read."""
    poles = entry.get("poles")
    here = ptr / "poles"
    if not isinstance(poles, list) or len(poles) <= max(components):
        r.report.error(
            here,
            '"poles" must be an array of three lists of poles, one per component x, y, z '
            "(write [[], [], []] for none)",
        )
        return None
    found: dict[int, bool] = {}
    ok = True
    for j in components:
        own = r.convert(poles[j], here / j, ARRAY, "a list of poles", name=f"poles[{j}]")
        if own is None:
            ok = False
            continue
        found[j] = bool(own)
        entries = own
        if lossy and own:
            if j != 0:
                r.report.warning(
                    here / j,
                    "a LossyMetal reads surface poles from the x list only; this list is ignored",
                )
                continue
            last = own[-1]
            if not isinstance(last, list) or not last:
                r.report.error(
                    here / 0 / (len(own) - 1),
                    "the last entry of a LossyMetal's x poles holds its static surface term as "
                    "its first number",
                )
                ok = False
                continue
            ok = r.convert(last[0], here / 0 / (len(own) - 1) / 0, FLOAT, "a number") is not None
            entries = own[:-1]
        for p, pole in enumerate(entries):
            if not isinstance(pole, list) or len(pole) < 4:
                r.report.error(
                    here / j / p,
                    "each pole must be [a_re, a_im, c_re, c_im], the real and imaginary parts of "
                    "its coefficients a and c",
                )
                ok = False
                continue
            for k in range(4):
                ok = r.convert(pole[k], here / j / p / k, FLOAT, "a number") is not None and ok
    return found if ok else None


def _check_anisotropic(entry: dict[str, Any], ptr: Pointer, r: Reader) -> str:
    comp_types = r.value(
        entry, "comp_types", ptr, ARRAY, f"an array of 3 of {keys.one_of(COMPONENT_TYPES)}"
    )
    if comp_types is None:
        return "Medium"
    read: list[int] = []
    kind = "Medium"
    for j in range(3):
        here = ptr / "comp_types" / j
        if j >= len(comp_types):
            r.report.error(ptr / "comp_types", '"comp_types" needs one entry per component x, y, z')
            return kind
        comp = r.convert(comp_types[j], here, STRING, keys.one_of(COMPONENT_TYPES))
        if comp in ("PEC", "PMC"):
            r.report.warning(
                here,
                f'"{comp}" in one component makes the whole medium {comp}; use a "{comp}" '
                "medium if that is meant",
            )
            kind = str(comp)
            break
        if comp == "Medium":
            read.append(j)
        elif comp is not None:
            r.report.warning(
                here,
                f'unknown component type "{comp}", which leaves the component as vacuum; use '
                f"{keys.one_of(COMPONENT_TYPES)}" + keys.did_you_mean(comp, COMPONENT_TYPES),
            )
    _check_components(entry, ptr, read, r, lossy=False)
    return kind
