"""The input HDF5 file (grid, subdomain table, custom media) and the frequency file."""

from __future__ import annotations

import os
from dataclasses import dataclass, field
from typing import Any

import h5py
import numpy as np
from numpy.typing import NDArray

from orvane_extras.checker.report import Report

AXES = "xyz"
INT32_MAX = 2**31 - 1
# The most values of a grid axis or a frequency list, as in the engine, which refuses a larger
# dataset before reading it; no real input comes near it.
MOST_VALUES = 100_000_000


@dataclass
class CustomData:
    """The cell box of one custom medium's data and the sides it clamps."""

    origin: tuple[int, int, int]
    extent: tuple[int, int, int]
    clamp: tuple[bool, ...] = (False,) * 6


@dataclass
class InputFacts:
    grid: list[NDArray[np.float32]] | None = None  # the boundaries, as float32
    cells: list[int | None] = field(default_factory=lambda: [None, None, None])
    spans: dict[str, list[int]] = field(default_factory=dict)
    custom_indices: list[int] | None = None
    custom: dict[int, CustomData] = field(default_factory=dict)


def _open(path: str | os.PathLike[str], report: Report) -> h5py.File | None:
    try:
        return h5py.File(path, "r")
    except FileNotFoundError:
        report.error("", "does not exist; check the path")
    except OSError as e:
        report.error("", f"cannot be opened as an HDF5 file ({e}); check that it is one")
    return None


def _dataset(
    obj: Any, path: str, report: Report, what: str, *, integer: bool = False, boolean: bool = False
) -> h5py.Dataset | None:
    """The dataset, when the engine can read it as numbers of the kind it needs; None (after
    reporting why) when not. Nothing is read."""
    if obj is None:
        report.error(path, f"the dataset is missing; add it ({what})")
        return None
    if not isinstance(obj, h5py.Dataset):
        report.error(path, f"this must be a dataset ({what}), not a group")
        return None
    kinds = "iu" if integer else ("biuf" if boolean else "iuf")
    if obj.dtype.kind not in kinds or obj.dtype.names is not None:
        wanted = "integers" if integer else ("booleans" if boolean else "numbers")
        report.error(
            path, f"the dataset must hold {wanted} ({what}), not values of type {obj.dtype}"
        )
        return None
    return obj


def _numeric(
    obj: Any,
    path: str,
    report: Report,
    what: str,
    *,
    integer: bool = False,
    boolean: bool = False,
    most: int = MOST_VALUES,
    need: str = "any input",
) -> NDArray[Any] | None:
    """All values of a dataset, flattened; None (after reporting why) when the engine cannot
    read them as numbers of the kind it needs, or refuses them unread: more than `most`."""
    ds = _dataset(obj, path, report, what, integer=integer, boolean=boolean)
    if ds is None:
        return None
    if ds.size > most:
        report.error(
            path,
            f"the dataset holds {ds.size} values, more than {need} can use ({most}), so the "
            "engine refuses it unread",
        )
        return None
    if ds.ndim > 1:
        report.warning(
            path,
            f"the dataset has shape {ds.shape}; it is read as a flat list of its "
            f"{ds.size} values, so store a one-dimensional array",
        )
    return np.asarray(ds[()]).reshape(-1)


def _first(ds: h5py.Dataset, count: int) -> NDArray[Any]:
    """The first `count` values of a dataset in the order of a flat read, reading no others."""
    if ds.ndim == 0:
        return np.asarray(ds[()]).reshape(-1)[:count]
    n = min(count, ds.size)
    return np.array([ds[np.unravel_index(i, ds.shape)] for i in range(n)])


def check_input(
    path: str | os.PathLike[str], report: Report, *, custom_media: bool = True
) -> InputFacts:
    """The grid, the subdomain table and (unless `custom_media` is false) the custom media."""
    facts = InputFacts()
    f = _open(path, report)
    if f is None:
        return facts
    with f:
        _check_grid(f, report, facts)
        _check_subdomains(f, report, facts)
        if custom_media:
            _check_custom_media(f, report, facts)
    return facts


def _check_grid(f: h5py.File, report: Report, facts: InputFacts) -> None:
    grid = f.get("grid")
    if not isinstance(grid, h5py.Group):
        report.error(
            "/grid",
            'the group is missing; add a group "grid" with the datasets "x", "y" and "z" '
            "(the cell boundaries along each axis)",
        )
        return
    axes = []
    for a in AXES:
        path = f"/grid/{a}"
        values = _numeric(
            grid.get(a), path, report, f"the cell boundaries along {a}", need="a grid axis"
        )
        if values is None:
            continue
        bounds = values.astype(np.float32)
        facts.cells["xyz".index(a)] = bounds.size - 1
        if bounds.size < 2:
            report.error(
                path, f"the dataset has {bounds.size} values; an axis needs at least two boundaries"
            )
            continue
        bad = np.flatnonzero(~np.isfinite(bounds))
        if bad.size:
            report.error(path, f"value {int(bad[0])} is not a finite number (as float32)")
            continue
        steps = np.diff(bounds.astype(np.float64))
        flat = np.flatnonzero(steps <= 0)
        if flat.size:
            i = int(flat[0])
            what = "zero width" if steps[i] == 0 else "negative width"
            report.error(
                path,
                f"cell {i} has {what} ({a}[{i}] = {bounds[i]:.9g}, {a}[{i + 1}] = "
                f"{bounds[i + 1]:.9g} as float32); the boundaries must increase strictly",
            )
            continue
        axes.append(bounds)
    if len(axes) == 3:
        facts.grid = axes


def _check_subdomains(f: h5py.File, report: Report, facts: InputFacts) -> None:
    table = f.get("subdomains")
    if not isinstance(table, h5py.Group):
        report.error(
            "/subdomains",
            'the group is missing; add a group "subdomains" with one group per '
            'subdomain, each holding "span_inds" (x0, x1, y0, y1, z0, z1)',
        )
        return
    if len(table) == 0:
        report.warning(
            "/subdomains", "the group holds no subdomains, so the output holds no coefficients"
        )
    cells = facts.cells
    for name in table:
        member = table.get(name)
        path = f"/subdomains/{name}"
        if not isinstance(member, h5py.Group):
            report.warning(
                path, "this member is not a group, so it is skipped; a subdomain is a group"
            )
            continue
        span_path = path + "/span_inds"
        ds = _dataset(
            member.get("span_inds"),
            span_path,
            report,
            "six integers x0, x1, y0, y1, z0, z1",
            integer=True,
        )
        if ds is None:
            continue
        if ds.size < 6:
            report.error(
                span_path,
                f"the dataset has {ds.size} values; it needs six: x0, x1, y0, y1, z0, z1",
            )
            continue
        if ds.size > 6:
            report.warning(
                span_path, f"the dataset has {ds.size} values; only the first six are read"
            )
        values = _first(ds, 6)
        span = [int(v) for v in values[:6]]
        if any(not -(2**31) <= v <= INT32_MAX for v in span):
            report.error(span_path, "the values must fit a 32-bit integer")
            continue
        facts.spans[name] = span
        for a in range(3):
            lo, hi = span[2 * a], span[2 * a + 1]
            n = cells[a]
            if lo < 0 or hi < lo or (n is not None and hi > n):
                grid = f" of the {n} cells" if n is not None else ""
                report.error(
                    span_path,
                    f"the {AXES[a]} span [{lo}, {hi}) is not a range{grid} of the grid; it "
                    f"needs 0 ≤ {AXES[a]}0 ≤ {AXES[a]}1" + (f" ≤ {n}" if n is not None else ""),
                )
                break
        else:
            if any(span[2 * a] == span[2 * a + 1] for a in range(3)):
                report.warning(span_path, "the subdomain covers no cells")


def _check_custom_media(f: h5py.File, report: Report, facts: InputFacts) -> None:
    group = f.get("custom_medium")
    if group is None:
        return
    if not isinstance(group, h5py.Group):
        report.error("/custom_medium", "this must be a group")
        return
    if "istr_ind" not in group:
        report.warning(
            "/custom_medium/istr_ind",
            "the dataset is missing, so no custom medium is read; list "
            'the "str_index" of every structure with custom data',
        )
        facts.custom_indices = []
        return
    indices = _numeric(
        group["istr_ind"],
        "/custom_medium/istr_ind",
        report,
        "the str_index of every structure with custom data",
        integer=True,
    )
    if indices is None:
        return
    facts.custom_indices = [int(k) for k in indices]
    if any(b <= a for a, b in zip(facts.custom_indices, facts.custom_indices[1:], strict=False)):
        report.error(
            "/custom_medium/istr_ind",
            "the values must increase strictly: the engine matches "
            "structures to their data in increasing str_index order",
        )
    for k in facts.custom_indices:
        name = f"custom_{k:04d}"
        path = f"/custom_medium/{name}"
        medium = group.get(name)
        if not isinstance(medium, h5py.Group):
            report.error(
                path,
                f"the group is missing; add the group with the data of structure {k}, or "
                f'remove {k} from "istr_ind"',
            )
            continue
        data = _check_custom_group(medium, path, report)
        if data is not None:
            facts.custom[k] = data


def _check_custom_group(g: h5py.Group, path: str, report: Report) -> CustomData | None:
    # The cell box first, as the engine reads it: every other dataset must fit it.
    box_ds = _dataset(
        g.get("inds_range"),
        path + "/inds_range",
        report,
        "the cell box x0, x1, y0, y1, z0, z1 of the data",
    )
    if box_ds is None:
        return None
    if box_ds.size != 6:
        report.error(path + "/inds_range", f"the dataset has {box_ds.size} values; it needs six")
        return None
    r = [int(v) for v in _first(box_ds, 6)]
    if any(v < 0 or v > INT32_MAX for v in r) or any(r[2 * a + 1] <= r[2 * a] for a in range(3)):
        report.error(
            path + "/inds_range", "each axis needs 0 ≤ start < end (x0 < x1, y0 < y1, z0 < z1)"
        )
        return None
    extent = (r[1] - r[0], r[3] - r[2], r[5] - r[4])
    cells = extent[0] * extent[1] * extent[2]
    if cells > INT32_MAX // 3:
        report.error(
            path + "/inds_range", f"the box covers {cells} cells, more than the engine can index"
        )
        return None
    box = f"the {extent[0]}×{extent[1]}×{extent[2]} cells of inds_range"
    ok = True
    for key in ("eps_inf", "sigma"):
        ds = _dataset(g.get(key), f"{path}/{key}", report, "3 values per cell")
        if ds is None:
            ok = False
        elif ds.size != 3 * cells:
            report.error(
                f"{path}/{key}",
                f"the dataset has {ds.size} values; {box} need {3 * cells} "
                "(x, y, z per cell, z fastest)",
            )
            ok = False
        elif not _all_finite(ds):
            report.error(f"{path}/{key}", "the dataset holds values that are not finite numbers")
            ok = False
    for key in ("subpixel", "dispersive"):
        ds = _dataset(
            g.get(key), f"{path}/{key}", report, "one flag per component x, y, z", boolean=True
        )
        if ds is None or ds.size < 3:
            if ds is not None:
                report.error(
                    f"{path}/{key}",
                    f"the dataset needs one flag per component x, y, z; it has {ds.size}",
                )
            ok = False
        elif key == "dispersive":
            flags = [bool(v) for v in _first(ds, 3)]
            ok = _check_custom_poles(g, path, flags, cells, report) and ok
    identifier = _dataset(
        g.get("subpixel_identifier"),
        path + "/subpixel_identifier",
        report,
        "one integer, 0 for none",
    )
    if identifier is None or identifier.size == 0:
        if identifier is not None:
            report.error(path + "/subpixel_identifier", "the dataset is empty; write one integer")
        ok = False
    _check_modulation(g, path, cells, box, report)
    clamp: tuple[bool, ...] = (False,) * 6
    if "clamp_sides" in g:
        sides = _dataset(g["clamp_sides"], path + "/clamp_sides", report, "six flags", boolean=True)
        if sides is not None and sides.size != 6:
            report.warning(
                path + "/clamp_sides",
                f"the dataset has {sides.size} values and is ignored; "
                "write six flags (x min, x max, y min, y max, z min, z max)",
            )
        elif sides is not None:
            clamp = tuple(bool(v) for v in _first(sides, 6))
    if not ok:
        return None
    return CustomData((r[0], r[2], r[4]), extent, clamp)


def _all_finite(ds: h5py.Dataset) -> bool:
    """Whether every value is finite as float32, read a slab at a time."""
    if ds.ndim != 1:
        return bool(np.isfinite(np.asarray(ds[()]).astype(np.float32)).all())
    step = 1 << 22
    return all(
        np.isfinite(ds[i : i + step].astype(np.float32)).all() for i in range(0, ds.size, step)
    )


def _check_custom_poles(
    g: h5py.Group, path: str, dispersive: list[bool], cells: int, report: Report
) -> bool:
    ok = True
    for j, letter in enumerate(AXES):
        if not dispersive[j]:
            continue
        names = [f"pole_{p}_{letter}" for p in ("ar", "ai", "cr", "ci")]
        sizes = []
        for name in names:
            ds = _dataset(g.get(name), f"{path}/{name}", report, "one value per pole and cell")
            sizes.append(None if ds is None else ds.size)
        if None in sizes:
            ok = False
        elif len(set(sizes)) > 1 or sizes[0] % cells:  # type: ignore[operator]
            report.error(
                f"{path}/{names[0]}",
                f"the four pole datasets of {letter} must have "
                f"the same size, a multiple of the {cells} cells",
            )
            ok = False
    return ok


def _check_modulation(g: h5py.Group, path: str, cells: int, box: str, report: Report) -> None:
    if "modulation_frequency" not in g:
        return
    ds = _dataset(
        g["modulation_frequency"],
        path + "/modulation_frequency",
        report,
        "one frequency per component",
    )
    if ds is None:
        return
    for j, value in enumerate(_first(ds, 3)):
        if not abs(float(np.float32(value))) >= 2.0**-23:
            continue
        letter = AXES[j]
        for amp, phi in (
            (f"eps_modulate_amp_{letter}", f"eps_modulate_phi_{letter}"),
            (f"sigma_modulate_amp_{letter}", f"sigma_modulate_phi_{letter}"),
        ):
            present = amp if amp.startswith("eps") else phi
            if present not in g:
                continue
            a = _dataset(g.get(amp), f"{path}/{amp}", report, "one amplitude per cell")
            p = _dataset(g.get(phi), f"{path}/{phi}", report, "one phase per cell")
            for name, d in ((amp, a), (phi, p)):
                if d is not None and d.size > cells:
                    report.error(
                        f"{path}/{name}",
                        f"the dataset has {d.size} values, more than the one per cell of {box}",
                    )
            if a is not None and p is not None and p.size < a.size:
                report.error(
                    f"{path}/{phi}",
                    f"the dataset has {p.size} values, fewer than the {a.size} of {amp}",
                )


def check_frequencies(path: str | os.PathLike[str], report: Report) -> list[float] | None:
    f = _open(path, report)
    if f is None:
        return None
    with f:
        group = f.get("frequency")
        if not isinstance(group, h5py.Group):
            report.error(
                "/frequency",
                'the group is missing; add a group "frequency" with the dataset '
                '"freqs" (the frequencies in hertz)',
            )
            return None
        values = _numeric(
            group.get("freqs"),
            "/frequency/freqs",
            report,
            "frequencies in hertz",
            need="a frequency list",
        )
        if values is None:
            return None
        freqs = values.astype(np.float32)
        if freqs.size == 0:
            report.error(
                "/frequency/freqs", "the dataset is empty; add at least one frequency in hertz"
            )
            return None
        bad = np.flatnonzero(~(np.isfinite(freqs) & (freqs > 0)))
        if bad.size:
            i = int(bad[0])
            report.error(
                "/frequency/freqs",
                f"frequency {i} ({freqs[i]:g}) must be a positive finite number of hertz",
            )
            return None
        return [float(v) for v in freqs]
