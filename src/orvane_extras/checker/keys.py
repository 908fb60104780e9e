"""The keys the engine reads, per kind of object, and suggestions for the ones it does not."""

from __future__ import annotations

from collections.abc import Iterable

from orvane_extras._names import closest, did_you_mean

__all__ = ["closest", "did_you_mean", "one_of"]

TOP_LEVEL = (
    "version",
    "run_time",
    "shutoff",
    "courant",
    "courant_scaling",
    "symmetry",
    "subpixel_method",
    "averaging",
    "normalize_index",
    "time_step",
    "total_time_steps",
    "fixed_angle_axis",
    "relax_courant",
    "fixed_angle_dir",
    "fixed_angle_center",
    "periodic_boundary",
    "simulation_bounds",
    "apply_extrusion_bounds",
    "extrusion_clipping_bounds",
    "medium_list",
    "struct_list",
    "sources",
    "source_time_list",
    "monitor_list",
    "internal_absorbers",
)

AVERAGING = {"geometry": ("standard", "exact"), "tensor": ()}

MEDIUM = (
    "type",
    "penetrable",
    "permittivity",
    "conductivity",
    "poles",
    "comp_types",
    "nonlinear_spec",
)

NONLINEAR = (
    "numiters",
    "freq0_set",
    "freq0",
    "n0_set",
    "n0",
    "chi3",
    "n2",
    "beta",
    "tau",
    "sigma",
    "e_e",
    "e_h",
    "c_e",
    "c_h",
)

STRUCTURE = ("name", "str_index", "mat_index", "public_str_index")

GEOMETRY_COMMON = ("type", "axis", "2dmaterial", "normal_axis")

CENTRE = ("x_cent", "y_cent", "z_cent")

GEOMETRY = {
    "Box": (*CENTRE, "x_span", "y_span", "z_span"),
    "Sphere": (*CENTRE, "radius"),
    "Cylinder": (*CENTRE, "radius", "height", "reference_plane", "sidewall_angle"),
    "TriangleMesh": ("vectors",),
    "PolySlab": ("z_cent", "z_size", "vertices", "bulges", "sidewall_angle", "dilation"),
    "ClipOperation": ("operation", "operand_a", "operand_b"),
    "GeometryGroup": ("geometries",),
    "Transformed": ("transform", "geometry"),
}

ALL_GEOMETRY_KEYS = tuple(sorted({k for keys in GEOMETRY.values() for k in keys}))


def one_of(options: Iterable[str]) -> str:
    quoted = [f'"{o}"' for o in options]
    return ", ".join(quoted[:-1]) + " or " + quoted[-1] if len(quoted) > 1 else quoted[0]
