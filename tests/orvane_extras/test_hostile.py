"""Hostile inputs through the public runner: every run ends in one of its three ways (a complete,
reproducible output; the runner's error with its cause; the engine's internal-error exit), leaves
no file at the output path when it fails, and never takes the caller down."""

from __future__ import annotations

import json
import math
import pathlib
from collections.abc import Callable
from dataclasses import dataclass, field

import h5py
import numpy as np
import pytest

import orvane_extras
from orvane_extras import GencoeffsError
from support.scenario import (
    INTERNAL_ERROR,
    Scenario,
    box,
    cube_spec,
    dielectric,
    sphere,
)

SUCCESS, ERROR, EXIT_1, REFUSED = "success", "error", "exit 1", "refused"


def base() -> dict:
    return cube_spec([box((1.5, 1.5, 1.5), (1, 1, 1), 0)], [dielectric(4.0)], 3)


def with_structures(*structures: dict) -> dict:
    spec = base()
    spec["struct_list"] = list(structures)
    return spec


def edited(edit: Callable[[dict], object]) -> dict:
    spec = base()
    edit(spec)
    return spec


def slab(vertices, **keys) -> dict:
    s = {"type": "PolySlab", "z_cent": 1.5, "z_size": 1, "vertices": vertices,
         "bulges": [0] * len(vertices), "str_index": 0, "mat_index": 0}
    s.update(keys)
    return s


def circle(n: int, radius: float = 1.0, centre=(1.5, 1.5)) -> list[list[float]]:
    t = 2 * np.pi * np.arange(n) / n
    return np.c_[centre[0] + radius * np.cos(t), centre[1] + radius * np.sin(t)].tolist()


def tilted(geometry: dict, angle: float = 0.5) -> dict:
    """The geometry turned by `angle` about the x axis through the cube's centre."""
    c, s = math.cos(angle), math.sin(angle)
    shift = np.array([1.5, 1.5, 1.5])
    turn = np.array([[1, 0, 0], [0, c, -s], [0, s, c]])
    offset = shift - turn @ shift
    matrix = np.eye(4)
    matrix[:3, :3], matrix[:3, 3] = turn, offset
    return {"type": "Transformed", "transform": matrix.tolist(), "geometry": geometry,
            "str_index": 0, "mat_index": 0}


CUBE = np.array([
    [[0, 0, 0], [0, 1, 0], [1, 1, 0]], [[0, 0, 0], [1, 1, 0], [1, 0, 0]],
    [[0, 0, 1], [1, 0, 1], [1, 1, 1]], [[0, 0, 1], [1, 1, 1], [0, 1, 1]],
    [[0, 0, 0], [1, 0, 0], [1, 0, 1]], [[0, 0, 0], [1, 0, 1], [0, 0, 1]],
    [[0, 1, 0], [0, 1, 1], [1, 1, 1]], [[0, 1, 0], [1, 1, 1], [1, 1, 0]],
    [[0, 0, 0], [0, 0, 1], [0, 1, 1]], [[0, 0, 0], [0, 1, 1], [0, 1, 0]],
    [[1, 0, 0], [1, 1, 0], [1, 1, 1]], [[1, 0, 0], [1, 1, 1], [1, 0, 1]],
], dtype=float) * 1.3 + 0.85


def mesh(triangles) -> dict:
    return {"type": "TriangleMesh", "vectors": np.asarray(triangles).tolist(), "str_index": 0,
            "mat_index": 0}


def spheres(n: int) -> dict:
    one = {"type": "Sphere", "x_cent": 1.4, "y_cent": 1.6, "z_cent": 1.5, "radius": 0.8}
    return {"type": "GeometryGroup", "geometries": [one] * n, "str_index": 0, "mat_index": 0}


@dataclass
class Hostile:
    name: str
    outcome: str  # SUCCESS, ERROR (GencoeffsError), EXIT_1 (exact internal error), REFUSED
    spec: dict | str | None = None
    prepare: dict = field(default_factory=dict)  # keyword arguments of Scenario.prepare
    damage: Callable[[Scenario], object] | None = None
    fragment: str = ""  # part of the error's message
    paths: Callable[[Scenario], dict] | None = None  # replaces arguments of run
    again: dict = field(default_factory=dict)  # arguments of the repeated run of a success

    def write(self, s: Scenario) -> dict:
        s.prepare(spec=self.spec if self.spec is not None else base(), **self.prepare)
        if self.spec is not None and isinstance(self.spec, str):
            s.write_spec(self.spec)
        if self.damage is not None:
            self.damage(s)
        args = dict(json_file=s.spec, hdf5_file=s.input, frequency_file=s.freqs,
                    file_out=s.root / "out.h5")
        args.update(self.paths(s) if self.paths else {})
        return args


def drop(path: str) -> Callable[[Scenario], None]:
    def damage(s: Scenario) -> None:
        with h5py.File(s.input, "a") as f:
            del f[path]

    return damage


def replace(path: str, values) -> Callable[[Scenario], None]:
    def damage(s: Scenario) -> None:
        with h5py.File(s.input, "a") as f:
            del f[path]
            f[path] = values

    return damage


def sparse_axis(s: Scenario) -> None:
    with h5py.File(s.input, "a") as f:
        del f["grid/x"]
        f.create_dataset("grid/x", shape=(10**9,), chunks=(1024,), dtype="f4")


def custom_data_for_the_first_subdomain(s: Scenario) -> None:
    """Data of the custom box for the cells of subdomain "a" only: "b" meets a cell without."""
    with h5py.File(s.input, "a") as f:
        g = f.create_group("custom_medium")
        g["istr_ind"] = np.array([0], np.int32)
        c = g.create_group("custom_0000")
        c["inds_range"] = np.array([0, 3, 0, 3, 0, 2], np.uint32)
        c["eps_inf"] = np.full(3 * 18, 3.0, np.float32)
        c["sigma"] = np.zeros(3 * 18, np.float32)
        c["subpixel"] = np.ones(3, np.uint8)
        c["subpixel_identifier"] = np.zeros(1, np.uint32)
        c["dispersive"] = np.zeros(3, np.uint8)


CUSTOM = edited(lambda spec: spec.update(
    medium_list=[{"type": "Custom"}],
    struct_list=[box((1.5, 1.5, 1.5), (3, 3, 3), 0)],
))
TEXT = json.dumps(base())

HOSTILE = [
    # The eight faults of the hostile campaign, mended.
    Hostile("tilted slanted slab of 20000 vertices", SUCCESS,
            with_structures(tilted(slab(circle(20000), sidewall_angle=0.2)))),
    Hostile("open mesh, at 1 and 4 threads", SUCCESS, with_structures(mesh(CUBE[:-2])),
            again=dict(threads=4)),
    Hostile("thin tilted slanted slab", SUCCESS,
            with_structures(tilted(slab(circle(4), z_size=1e-8, sidewall_angle=0.2)))),
    Hostile("a later subdomain fails", EXIT_1, CUSTOM,
            prepare=dict(subdomains={"a": [0, 3, 0, 3, 0, 1], "b": [0, 3, 0, 3, 1, 3]}),
            damage=custom_data_for_the_first_subdomain),
    Hostile("NUL byte in the output path", REFUSED, fragment="must not contain a NUL",
            paths=lambda s: {"file_out": str(s.root / "o.h5\0junk")}),
    Hostile("sparse grid axis of 10^9 values", ERROR, damage=sparse_axis,
            fragment="dataset '/grid/x' holds 1000000000 values, more than a grid axis can use"),
    Hostile("20000 identical spheres", SUCCESS, with_structures(spheres(20000))),
    # It ends in its apex: a pyramid, whose volume the slab tests compare with the exact one.
    Hostile("aligned slanted slab closing to its apex inside its thickness", SUCCESS,
            with_structures(slab([[1, 1], [2, 1], [2, 2], [1, 2]], z_size=2, sidewall_angle=1.2))),
    Hostile("negative radius", ERROR,
            with_structures({"type": "Sphere", "x_cent": 1.5, "y_cent": 1.5, "z_cent": 1.5,
                             "radius": -0.5, "str_index": 0, "mat_index": 0}),
            fragment="did not load"),
    # The JSON text itself.
    Hostile("truncated JSON", ERROR, TEXT[: len(TEXT) // 2], fragment="parse error"),
    Hostile("invalid JSON", ERROR, '{"version": "2.7.0",,}', fragment="parse error"),
    Hostile("byte-order mark", SUCCESS, "\ufeff" + TEXT),
    # Wrong kinds, a key of each family.
    Hostile("top-level number as text", ERROR, edited(lambda s: s.update(courant="fast")),
            fragment="(/courant) type must be number, but is string"),
    Hostile("method type as a number", EXIT_1,
            edited(lambda s: s["subpixel_method"]["dielectric"].update(type=3))),
    Hostile("permittivity as text", ERROR,
            edited(lambda s: s["medium_list"][0].update(permittivity="high")),
            fragment="(/medium_list/0/permittivity)"),
    Hostile("mat_index as text", ERROR,
            edited(lambda s: s["struct_list"][0].update(mat_index="0")),
            fragment="(/struct_list/0/mat_index) type must be number"),
    Hostile("span as a boolean", ERROR,
            edited(lambda s: s["struct_list"][0].update(x_span=True)),
            fragment="(/struct_list/0/x_span) type must be number, but is boolean"),
    Hostile("vertices as an object", ERROR,
            with_structures(slab([[1, 1], [2, 1], [2, 2]]) | {"vertices": {"a": 1}}),
            fragment="(/struct_list/0/vertices)"),
    Hostile("short transform row", ERROR,
            with_structures({"type": "Transformed", "str_index": 0, "mat_index": 0,
                             "transform": [[1, 0, 0], [0, 1, 0, 0], [0, 0, 1, 0], [0, 0, 0, 1]],
                             "geometry": sphere((1, 1, 1), 0.5, 0)}),
            fragment="(/struct_list/0/transform/0) array index 3 is out of range"),
    # Missing keys.
    Hostile("missing top-level key", ERROR, edited(lambda s: s.pop("courant_scaling")),
            fragment="key 'courant_scaling' not found"),
    Hostile("missing poles", ERROR, edited(lambda s: s["medium_list"][0].pop("poles")),
            fragment="key 'poles' not found"),
    Hostile("missing radius", ERROR,
            with_structures({"type": "Sphere", "x_cent": 1, "y_cent": 1, "z_cent": 1,
                             "str_index": 0, "mat_index": 0}),
            fragment="key 'radius' not found"),
    # Outlines and meshes.
    Hostile("empty outline", SUCCESS, with_structures(slab([]))),
    Hostile("one-vertex outline", ERROR, with_structures(slab([[1, 1]])),
            fragment="distinct vertices"),
    Hostile("degenerate mesh", SUCCESS,
            with_structures(mesh([[[1, 1, 1], [2, 2, 2], [3, 3, 3]]] * 4))),
    # The HDF5 files.
    Hostile("span outside the grid", EXIT_1, prepare=dict(subdomains={"d0": [0, 3, 0, 3, 0, 4]})),
    Hostile("missing dataset", ERROR, damage=drop("grid/z"),
            fragment="dataset '/grid/z' is missing from"),
    Hostile("span of floats", EXIT_1,
            damage=replace("subdomains/d0/span_inds", np.array([0, 3, 0, 3, 0, 3], np.float32))),
    Hostile("grid axis of text", ERROR,
            damage=replace("grid/x", np.array([b"0", b"1", b"2", b"3"])),
            fragment="dataset '/grid/x' holds strings, not numbers"),
    # The paths.
    Hostile("output in a directory that does not exist", ERROR,
            paths=lambda s: {"file_out": s.root / "absent" / "out.h5"},
            fragment="does not exist; create it first"),
    Hostile("path that is not UTF-8", REFUSED, fragment="is not valid UTF-8",
            paths=lambda s: {"json_file": str(s.root / "spec\udcff.json")}),
]


def listing(directory: pathlib.Path) -> list[str]:
    return sorted(p.name for p in directory.iterdir())


@pytest.mark.parametrize("case", HOSTILE, ids=[c.name for c in HOSTILE])
def test_a_hostile_input_ends_as_stated(case, tmp_path):
    s = Scenario(tmp_path)
    args = case.write(s)
    before = listing(tmp_path)
    out = pathlib.Path(args["file_out"])
    if case.outcome == SUCCESS:
        first = orvane_extras.run(**args, check=False)
        again = dict(args, file_out=tmp_path / "again.h5", **case.again)
        second = orvane_extras.run(**again, check=False)
        assert first.read_bytes() == second.read_bytes()
        return
    if case.outcome == REFUSED:
        with pytest.raises(ValueError, match=case.fragment):
            orvane_extras.run(**args, check=False)
    else:
        with pytest.raises(GencoeffsError) as info:
            orvane_extras.run(**args, check=False)
        e = info.value
        assert "\n" not in str(e)
        if case.outcome == EXIT_1:
            assert e.returncode == 1
            assert e.stderr == INTERNAL_ERROR
        else:
            assert case.fragment in str(e), str(e)
    assert not out.exists()
    assert listing(tmp_path) == before  # nothing left behind
