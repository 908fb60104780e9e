"""Scenes, file comparisons and process listings for the runner tests."""

from __future__ import annotations

import math
import os
import pathlib

import h5py
import numpy as np

from support.scenario import (
    DRUDE,
    Scenario,
    base_spec,
    box,
    dielectric,
    sphere,
    uniform_axis,
)

# --- seven subdomains of uneven sizes over a scene with a custom medium ------------------------

N7 = 12
SEVEN = {
    "a": [0, 12, 0, 12, 0, 3],
    "b": [0, 12, 0, 12, 3, 4],
    "c": [0, 6, 0, 12, 4, 8],
    "d": [6, 12, 0, 12, 4, 8],
    "e": [0, 12, 0, 3, 8, 12],
    "f": [0, 12, 3, 12, 8, 12],
    "g": [5, 5, 0, 12, 0, 12],  # no cells
}
CUSTOM_STR_INDEX = 7


def write_custom_medium(f: h5py.File, n: int) -> None:
    """A custom medium over the whole n^3 grid, for the structure with CUSTOM_STR_INDEX."""
    cells = n**3
    g = f.create_group("custom_medium")
    g["istr_ind"] = np.array([CUSTOM_STR_INDEX], np.int32)
    c = g.create_group(f"custom_{CUSTOM_STR_INDEX:04d}")
    c["inds_range"] = np.array([0, n, 0, n, 0, n], np.uint32)
    c["eps_inf"] = np.random.default_rng(3).uniform(1.5, 6.0, 3 * cells).astype(np.float32)
    c["sigma"] = np.zeros(3 * cells, np.float32)
    c["subpixel"] = np.array([True, True, True])
    c["subpixel_identifier"] = np.array([0], np.uint32)
    c["dispersive"] = np.array([False, False, False])


def seven_subdomain_scene(root: pathlib.Path) -> Scenario:
    """A sphere, a dispersive box and a custom-medium slab on 12^3 cells in seven subdomains."""
    root.mkdir(parents=True, exist_ok=True)
    spec = base_spec()
    spec["medium_list"] = [dielectric(4.0), DRUDE, {"type": "Custom"}]
    spec["struct_list"] = [
        box((2.0, 0.8, 1.6), (1.2, 1.1, 3.2), 2, str_index=CUSTOM_STR_INDEX),
        sphere((1.4, 1.6, 1.5), 0.9, 0, str_index=1),
        box((2.2, 2.3, 0.9), (1.1, 0.9, 1.3), 1, str_index=2),
    ]
    s = Scenario(root)
    s.write_spec(spec)
    with s.write_input([uniform_axis(0, 3, N7)] * 3, SEVEN) as f:
        write_custom_medium(f, N7)
    s.write_freqs((1.5e14, 2e14))
    return s


# --- one structure of every geometry type ------------------------------------------------------


def _cylinder(center, radius, height, axis, angle=0.0):
    return {
        "type": "Cylinder",
        "axis": axis,
        "x_cent": center[0],
        "y_cent": center[1],
        "z_cent": center[2],
        "radius": radius,
        "height": height,
        "sidewall_angle": angle,
        "reference_plane": "bottom",
    }


def _poly_slab(vertices, z_cent, z_size, bulges=None, **extra):
    s = {
        "type": "PolySlab",
        "z_cent": z_cent,
        "z_size": z_size,
        "vertices": [list(map(float, v)) for v in vertices],
        "bulges": bulges if bulges is not None else [0] * len(vertices),
    }
    s.update(extra)
    return s


def _octahedron(center, radius):
    """A closed mesh of 8 triangles, each listed counter-clockwise seen from outside."""
    c = np.asarray(center, float)
    axes = np.eye(3) * radius
    triangles = []
    for sx in (1, -1):
        for sy in (1, -1):
            for sz in (1, -1):
                t = [c + sx * axes[0], c + sy * axes[1], c + sz * axes[2]]
                normal = np.cross(t[1] - t[0], t[2] - t[0])
                if np.dot(normal, np.mean(t, axis=0) - c) < 0:
                    t[1], t[2] = t[2], t[1]
                triangles.append(np.array(t).tolist())
    return {"type": "TriangleMesh", "vectors": triangles}


def _bare(structure):
    return {k: v for k, v in structure.items() if k not in ("mat_index", "str_index")}


def every_geometry_spec() -> dict:
    """A specification over [0, 4]^3 with one structure of each kind of geometry."""
    geometries = [
        _bare(box((1.0, 1.0, 1.0), (1.2, 0.9, 1.1), 0)),
        _bare(sphere((3.0, 1.0, 1.0), 0.6, 0)),
        _cylinder((1.0, 3.0, 1.0), 0.5, 1.2, "z"),
        _cylinder((3.0, 3.0, 1.0), 0.6, 1.2, "x", angle=math.atan(0.3)),  # a cone
        _poly_slab([(0.5, 0.5), (1.5, 0.5), (1.5, 1.5), (0.5, 1.5)], 3.0, 0.8, [0.5, 0, 0, 0]),
        _poly_slab([(2.4, 0.4), (3.6, 0.4), (3.6, 1.6), (2.4, 1.6)], 3.0, 0.8,
                   sidewall_angle=0.2),
        _octahedron((1.0, 3.0, 3.0), 0.6),
        {
            "type": "ClipOperation",
            "operation": "difference",
            "operand_a": _bare(box((3.0, 3.0, 3.0), (1.2, 1.2, 1.2), 0)),
            "operand_b": _bare(sphere((3.0, 3.0, 3.0), 0.55, 0)),
        },
        {
            "type": "GeometryGroup",
            "geometries": [
                _bare(box((2.0, 2.0, 0.4), (0.6, 0.6, 0.5), 0)),
                _bare(sphere((2.0, 2.0, 3.6), 0.3, 0)),
            ],
        },
        {
            "type": "Transformed",
            "public_str_index": 40,
            "transform": [[1, 0, 0, 2.0], [0, 1, 0, 0.5], [0, 0, 1, 2.0], [0, 0, 0, 1]],
            "geometry": _bare(sphere((0.0, 0.0, 0.0), 0.4, 0)),
        },
        dict(_bare(box((1.0, 1.0, 2.0), (1.4, 1.4, 0.0), 0)), **{"2dmaterial": True,
                                                               "normal_axis": 2}),
        _bare(box((2.0, 3.5, 2.0), (0.8, 0.4, 0.8), 0)),  # of PEC, the last medium
    ]
    media = [dielectric(2.0), dielectric(3.5), DRUDE, {"type": "PEC"}]
    structures = []
    for index, geometry in enumerate(geometries):
        mat = 3 if index == len(geometries) - 1 else index % 3
        structures.append(dict(geometry, mat_index=mat, str_index=index, name=f"s{index}"))
    spec = base_spec()
    spec["simulation_bounds"] = [[0, 0, 0], [4, 4, 4]]
    spec["medium_list"] = media
    spec["struct_list"] = structures
    return spec


# --- a scene that takes seconds ----------------------------------------------------------------


def slow_scene(root: pathlib.Path, n: int, subdomains: dict[str, list[int]] | None = None):
    """A sphere on n^3 cells: under scheme 2, about a second per 3e5 cells on one thread on a
    quiet machine, up to twice as long on a busy one. A test that stops it before it ends gives
    it several times its limit."""
    root.mkdir(parents=True, exist_ok=True)
    spec = base_spec()
    spec["medium_list"] = [dielectric(4.0)]
    spec["struct_list"] = [sphere((1.5, 1.5, 1.5), 1.2, 0)]
    s = Scenario(root)
    s.prepare(spec=spec, grid=[uniform_axis(0, 3, n)] * 3,
              subdomains=subdomains or {"all": [0, n, 0, n, 0, n]})
    return s


# --- files and processes -----------------------------------------------------------------------


def describe_file(path: pathlib.Path) -> dict[str, object]:
    """Every object of an HDF5 file by path: a group as "group", a dataset as its datatype,
    shape, layout and values."""
    objects: dict[str, object] = {}

    def visit(name: str, item: object) -> None:
        if isinstance(item, h5py.Dataset):
            t = item.id.get_type()
            members = (
                [(t.get_member_name(i), t.get_member_offset(i)) for i in range(t.get_nmembers())]
                if isinstance(t, h5py.h5t.TypeCompoundID)
                else None
            )
            layout = item.id.get_create_plist().get_layout()
            objects[name] = (item.dtype, item.shape, members, layout, item[()])
        else:
            objects[name] = "group"

    with h5py.File(path, "r") as f:
        f.visititems(visit)
    return objects


def assert_same_file(a: pathlib.Path, b: pathlib.Path) -> None:
    left, right = describe_file(a), describe_file(b)
    assert list(left) == list(right)
    for name, value in left.items():
        other = right[name]
        if value == "group" or other == "group":
            assert value == other, name
            continue
        *meta, data = value
        *other_meta, other_data = other
        assert meta == other_meta, name
        np.testing.assert_array_equal(data, other_data, err_msg=name)


def _stat(pid: int) -> list[str] | None:
    """The fields of /proc/PID/stat after the command name: state, parent, ..."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            stat = f.read()
    except OSError:
        return None
    # The command name, in parentheses, may hold spaces: the fields follow its last ")".
    return stat[stat.rindex(")") + 2:].split()


def child_processes(parent: int | None = None) -> list[int]:
    """The live (or unreaped) child processes of `parent`, by default this process."""
    parent = os.getpid() if parent is None else parent
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            fields = _stat(int(entry))
            if fields is not None and int(fields[1]) == parent:
                found.append(int(entry))
    return found


def is_running(pid: int) -> bool:
    """Whether the process exists and has not ended (a zombie has ended)."""
    fields = _stat(pid)
    return fields is not None and fields[0] != "Z"


def listing(directory: pathlib.Path) -> list[str]:
    return sorted(p.name for p in directory.iterdir())
