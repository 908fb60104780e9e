"""The top-level settings of the specification: numbers, subpixel methods, averaging, bounds,
clip bounds."""

from __future__ import annotations

import math
from dataclasses import dataclass, field
from typing import Any

from orvane_extras.checker import keys, values
from orvane_extras.checker.reading import ARRAY, BOOL, DOUBLE, FLOAT, INT32, OBJECT, STRING, Reader
from orvane_extras.checker.report import ROOT, Pointer
from orvane_extras.checker.tolerance import coordinate_tolerance

# The "type" values of each class of "subpixel_method", with the options each type reads.
METHODS: dict[str, dict[str, tuple[str, ...]]] = {
    "dielectric": {"PolarizedAveraging": (), "Staircasing": (), "ContourPathAveraging": ()},
    "metal": {"VolumetricAveraging": ("staircase_normal_component",), "Staircasing": ()},
    "pec": {
        "Staircasing": (),
        "HeuristicPECStaircasing": (),
        "PECConformal": ("edge_singularity_correction",),
    },
    "lossy_metal": {
        "VolumetricAveraging": ("staircase_normal_component",),
        "Staircasing": (),
        "SurfaceImpedance": ("edge_singularity_correction",),
    },
    "pmc": {"Staircasing": (), "HeuristicPECStaircasing": ()},
}

AXES = "xyz"


@dataclass
class Settings:
    """What later checks need from the top level (None where it could not be read)."""

    bounds_min: list[float] | None = None
    bounds_max: list[float] | None = None
    periodic: list[bool] | None = None
    methods: dict[str, str] = field(default_factory=dict)


def check_settings(document: dict[str, Any], reader: Reader) -> Settings:
    settings = Settings()
    r = reader
    r.value(document, "version", ROOT, STRING, "a string")
    for key in ("run_time", "shutoff", "courant"):
        r.value(document, key, ROOT, FLOAT, "a number")
    scaling = r.value(document, "courant_scaling", ROOT, FLOAT, "a number")
    if scaling is not None and not scaling > 0:
        r.report.error(
            ROOT / "courant_scaling",
            f"courant_scaling must be positive (the factor applied to the Courant limit), "
            f"not {scaling:g}",
        )
    r.member_vector(document, "symmetry", ROOT, 3, INT32, "integers")
    _check_methods(document, r, settings)
    _check_averaging(document, r)
    r.optional(document, "normalize_index", ROOT, INT32, "an integer or null", null_ok=True)
    r.value(document, "time_step", ROOT, FLOAT, "a number")
    r.value(document, "total_time_steps", ROOT, INT32, "an integer")
    axis = r.value(document, "fixed_angle_axis", ROOT, FLOAT, "a number")
    if axis is not None and not -128 <= math.trunc(axis) <= 127:
        r.report.error(ROOT / "fixed_angle_axis", "fixed_angle_axis must lie between -128 and 127")
    r.optional(document, "relax_courant", ROOT, BOOL, "a boolean", null_ok=False)
    r.member_vector(document, "fixed_angle_dir", ROOT, 3, FLOAT, "numbers")
    r.member_vector(document, "fixed_angle_center", ROOT, 3, FLOAT, "numbers")
    settings.periodic = r.member_vector(document, "periodic_boundary", ROOT, 3, BOOL, "booleans")
    _check_bounds(document, r, settings)
    _check_clip_bounds(document, r, settings)
    for key in ("medium_list", "struct_list"):
        r.optional(document, key, ROOT, ARRAY, "an array", null_ok=True)
    if document.get("struct_list") is None:
        r.report.warning(
            ROOT,
            'there is no "struct_list", so the run has no structures and gives vacuum '
            'everywhere; add "struct_list": [...]',
        )
    _check_summaries(document, r)
    r.unknown_keys(document, ROOT, keys.TOP_LEVEL, "the specification")
    return settings


def _check_methods(document: dict[str, Any], r: Reader, settings: Settings) -> None:
    methods = r.value(document, "subpixel_method", ROOT, OBJECT, "an object")
    if methods is None:
        return
    ptr = ROOT / "subpixel_method"
    for cls, types in METHODS.items():
        group = r.value(
            methods, cls, ptr, OBJECT, f'an object with a "type" of {keys.one_of(types)}'
        )
        if group is None:
            continue
        here = ptr / cls
        kind = group.get("type")
        if not isinstance(kind, str):
            r.report.error(
                here / "type",
                f'"type" of the {cls} method must be one of {keys.one_of(types)}; it stops the '
                "engine when it is missing or not a string",
            )
        elif kind not in types:
            r.report.error(
                here / "type",
                f'unknown {cls} method "{kind}", which stops the engine; use one of '
                f"{keys.one_of(types)}" + keys.did_you_mean(kind, types),
            )
        else:
            settings.methods[cls] = kind
            for option in types[kind]:
                r.value(group, option, here, BOOL, "true or false")
        options = sorted({o for opts in types.values() for o in opts})
        r.unknown_keys(group, here, ["type", *options], f"the {cls} method")
    r.unknown_keys(methods, ptr, list(METHODS), '"subpixel_method"')


def _check_averaging(document: dict[str, Any], r: Reader) -> None:
    """The optional "averaging" object; the engine refuses anything it does not read."""
    if "averaging" not in document:
        return
    averaging, ptr = document["averaging"], ROOT / "averaging"
    if not isinstance(averaging, dict):
        r.report.error(
            ptr,
            f'"averaging" must be an object with the members "geometry" and "tensor", but it is '
            f"{values.kind_name(averaging)}, which stops the engine; write for example "
            '{"geometry": "exact", "tensor": false}, or leave the key out for the standard '
            "averaging",
        )
        return
    geometries = keys.AVERAGING["geometry"]
    for key, value in averaging.items():
        here = ptr / key
        if key == "geometry":
            if not isinstance(value, str) or value not in geometries:
                shown = f'"{value}"' if isinstance(value, str) else values.kind_name(value)
                hint = keys.did_you_mean(value, geometries) if isinstance(value, str) else ""
                r.report.error(
                    here,
                    f'"geometry" of "averaging" must be {keys.one_of(geometries)}, not {shown}, '
                    f"which stops the engine; use one of them{hint}",
                )
        elif key == "tensor":
            if not isinstance(value, bool):
                r.report.error(
                    here,
                    f'"tensor" of "averaging" must be true or false, not '
                    f"{values.kind_name(value)}, which stops the engine; write true for the full "
                    "tensor or false for the diagonal only",
                )
        else:
            r.report.error(
                here,
                f'"averaging" has no member "{key}", which stops the engine; it takes '
                f'"geometry" and "tensor", so remove it or rename it'
                + keys.did_you_mean(key, list(keys.AVERAGING)),
            )


def _check_bounds(document: dict[str, Any], r: Reader, settings: Settings) -> None:
    bounds = r.value(document, "simulation_bounds", ROOT, ARRAY, "[[min x, y, z], [max x, y, z]]")
    if bounds is None:
        return
    ptr = ROOT / "simulation_bounds"
    if len(bounds) < 2:
        r.report.error(ptr, "simulation_bounds must hold two arrays: [min x, y, z], [max x, y, z]")
        return
    lo = r.vector(bounds[0], ptr / 0, 3, DOUBLE, "coordinates", name="simulation_bounds[0]")
    hi = r.vector(bounds[1], ptr / 1, 3, DOUBLE, "coordinates", name="simulation_bounds[1]")
    if lo is None or hi is None:
        return
    for a in range(3):
        if lo[a] > hi[a]:
            r.report.error(
                ptr,
                f"the {AXES[a]} minimum {lo[a]:g} of simulation_bounds lies above its maximum "
                f"{hi[a]:g}; swap them",
            )
            return
    settings.bounds_min, settings.bounds_max = lo, hi


def _check_clip_bounds(document: dict[str, Any], r: Reader, settings: Settings) -> None:
    has_apply = "apply_extrusion_bounds" in document
    has_limits = "extrusion_clipping_bounds" in document
    if has_apply != has_limits:
        given, other = (
            ("apply_extrusion_bounds", "extrusion_clipping_bounds")
            if has_apply
            else ("extrusion_clipping_bounds", "apply_extrusion_bounds")
        )
        r.report.warning(
            ROOT / given, f'"{given}" is ignored without "{other}"; give both or neither'
        )
        return
    if not has_apply:
        return
    apply_ptr, limit_ptr = ROOT / "apply_extrusion_bounds", ROOT / "extrusion_clipping_bounds"
    apply = _pair(document["apply_extrusion_bounds"], apply_ptr, r, BOOL, "booleans")
    limits = _pair(document["extrusion_clipping_bounds"], limit_ptr, r, DOUBLE, "coordinates")
    if apply is None or limits is None:
        return
    periodic, lo, hi = settings.periodic, settings.bounds_min, settings.bounds_max
    if periodic is not None:
        for a in range(3):
            if periodic[a] and (apply[0][a] or apply[1][a]):
                r.report.error(
                    apply_ptr,
                    f"the {AXES[a]} axis is periodic, so it takes no clip side; clear its flags "
                    "in apply_extrusion_bounds or make the axis non-periodic",
                )
    if lo is None or hi is None:
        return
    for a in range(3):
        t = coordinate_tolerance(max(abs(lo[a]), abs(hi[a])))
        if apply[0][a] and limits[0][a] < lo[a] - t:
            r.report.error(
                limit_ptr / 0 / a,
                f"the {AXES[a]} min clip limit {limits[0][a]:g} lies below simulation_bounds "
                f"({lo[a]:g}); raise it or clear its apply flag",
            )
        if apply[1][a] and limits[1][a] > hi[a] + t:
            r.report.error(
                limit_ptr / 1 / a,
                f"the {AXES[a]} max clip limit {limits[1][a]:g} lies above simulation_bounds "
                f"({hi[a]:g}); lower it or clear its apply flag",
            )
        if apply[0][a] and apply[1][a] and not limits[0][a] < limits[1][a]:
            r.report.error(
                limit_ptr,
                f"the {AXES[a]} clip limits ({limits[0][a]:g}, {limits[1][a]:g}) must have the "
                "min below the max",
            )


def _pair(value: Any, ptr: Pointer, r: Reader, kind: Any, what: str) -> list[list[Any]] | None:
    """[[x, y, z] for the min sides, [x, y, z] for the max sides]."""
    if not isinstance(value, list) or len(value) < 2:
        r.report.error(ptr, f"this must hold two arrays of 3 {what}: [min sides], [max sides]")
        return None
    lo = r.vector(value[0], ptr / 0, 3, kind, what, name="the min sides")
    hi = r.vector(value[1], ptr / 1, 3, kind, what, name="the max sides")
    return None if lo is None or hi is None else [lo, hi]


def _check_summaries(document: dict[str, Any], r: Reader) -> None:
    """Sources, monitors and absorbers do not change the coefficients, but must be readable."""
    sources = r.optional(document, "sources", ROOT, ARRAY, "an array", null_ok=True)
    times = r.optional(document, "source_time_list", ROOT, ARRAY, "an array", null_ok=True)
    for i, entry in enumerate(sources or []):
        ptr = ROOT / "sources" / i
        if not isinstance(entry, dict):
            r.report.error(ptr, 'each source must be an object with a "type"')
            continue
        kind = r.value(entry, "type", ptr, STRING, "a string")
        if times is not None and i < len(times) and isinstance(times[i], dict):
            r.optional(
                times[i], "freq0", ROOT / "source_time_list" / i, FLOAT, "a number", null_ok=True
            )
        if kind == "TFSF":
            r.optional(entry, "injection_axis", ptr, FLOAT, "a number", null_ok=True)
            r.optional(entry, "direction", ptr, STRING, 'a string ("+" or "-")', null_ok=True)
            angular = entry.get("angular_spec")
            if isinstance(angular, dict):
                r.optional(angular, "type", ptr / "angular_spec", STRING, "a string", null_ok=True)
    for key in ("monitor_list", "internal_absorbers"):
        value = document.get(key)
        if value is None:
            continue
        if not isinstance(value, list | dict):
            r.report.error(ROOT / key, f'"{key}" must be an array or an object')
            continue
        entries = value.items() if isinstance(value, dict) else enumerate(value)
        for name, entry in entries:
            if key == "monitor_list":
                _check_monitor(entry, ROOT / key / name, r)
            else:
                _check_absorber(entry, ROOT / key / name, r)


def _check_monitor(entry: Any, ptr: Pointer, r: Reader) -> None:
    if not isinstance(entry, dict):
        return
    for key in ("name", "type"):
        r.optional(entry, key, ptr, STRING, "a string", null_ok=True)
    for key in ("colocate", "use_colocated_integration", "start", "stop"):
        r.optional(entry, key, ptr, FLOAT, "a number or a boolean", null_ok=True)
    r.optional(entry, "far_field_approx", ptr, BOOL, "a boolean", null_ok=True)
    if entry.get("size") is not None:
        r.vector(entry["size"], ptr / "size", 3, DOUBLE, "numbers", name="size")
    for key, kind, what in (("fields", STRING, "a string"), ("freqs", FLOAT, "a number")):
        items = r.optional(entry, key, ptr, ARRAY, "an array", null_ok=True)
        for i, item in enumerate(items or []):
            r.convert(item, ptr / key / i, kind, what)
    apodization = entry.get("apodization")
    if entry.get("freqs") is not None and isinstance(apodization, dict):
        for key in ("start", "end", "width"):
            r.optional(apodization, key, ptr / "apodization", FLOAT, "a number", null_ok=True)


def _check_absorber(entry: Any, ptr: Pointer, r: Reader) -> None:
    if not isinstance(entry, dict):
        r.report.error(ptr, 'each internal absorber must be an object with "size" and "direction"')
        return
    r.member_vector(entry, "size", ptr, 3, DOUBLE, "numbers")
    r.value(entry, "direction", ptr, STRING, 'a string ("+" or "-")')
