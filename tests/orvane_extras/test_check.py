"""The checker on hand-written inputs: each mistake is reported at its location with its fix, and
what it claims the engine would do is what the engine does."""

from __future__ import annotations

import json
from collections.abc import Callable
from dataclasses import dataclass

import h5py
import numpy as np
import pytest

import orvane_extras.runner.process as process_module
from orvane_extras import GencoeffsError, InputWarning, Severity, check, run
from support.scenario import (
    INTERNAL_ERROR,
    LOAD_ERROR,
    Scenario,
    axis,
    box,
    cube_spec,
    dielectric,
    make_sparse,
    run_entry,
    sphere,
    write_custom_data,
)

ERROR, WARNING = Severity.ERROR, Severity.WARNING
CELLS = [axis(0, 1, 2, 3)] * 3


def base() -> dict:
    return cube_spec([box((1.5, 1.5, 1.5), (1, 1, 1), 0)], [dielectric(4.0)], 3)


def slab(**keys) -> dict:
    s = {
        "type": "PolySlab",
        "z_cent": 1.5,
        "z_size": 1,
        "vertices": [[1, 1], [2, 1], [2, 2], [1, 2]],
        "bulges": [0, 0, 0, 0],
        "str_index": 0,
        "mat_index": 0,
    }
    s.update(keys)
    return s


def with_structures(*structures) -> dict:
    spec = base()
    spec["struct_list"] = list(structures)
    return spec


def edited(edit: Callable[[dict], object]) -> dict:
    spec = base()
    edit(spec)
    return spec


@dataclass
class Mistake:
    name: str
    spec: dict | str | None = None  # the specification, or None for the valid one
    prepare: dict | None = None  # keyword arguments of Scenario.prepare
    damage: Callable[[Scenario], object] | None = None  # edits the written files
    file: str = "spec"  # the file the problem is reported in: "spec", "input" or "freqs"
    location: str = ""
    severity: Severity = ERROR
    fragment: str = ""  # part of the message: the fix
    engine: str = "runs"  # what the engine does: "internal" (exit 1), "load" (RuntimeError), "runs"

    def write(self, s: Scenario) -> None:
        s.prepare(spec=self.spec if self.spec is not None else base(), **(self.prepare or {}))
        if self.damage is not None:
            self.damage(s)


def drop(path: str) -> Callable[[Scenario], None]:
    def damage(s: Scenario) -> None:
        target = s.freqs if path.startswith("frequency") else s.input
        with h5py.File(target, "a") as f:
            del f[path]

    return damage


def float_span(s: Scenario) -> None:
    with h5py.File(s.input, "a") as f:
        del f["subdomains/d0/span_inds"]
        f["subdomains/d0/span_inds"] = np.array([0, 3, 0, 3, 0, 3], np.float32)


def clip_outside(spec: dict) -> None:
    spec["apply_extrusion_bounds"] = [[True, False, False], [False, False, False]]
    spec["extrusion_clipping_bounds"] = [[-1.5, 0, 0], [0, 0, 0]]


def rename_struct_list(spec: dict) -> None:
    spec["struct_lst"] = spec.pop("struct_list")


def misspelt_pec(spec: dict) -> None:
    spec["subpixel_method"]["pec"]["type"] = "PECconformal"


def dielectric_type(spec: dict) -> None:
    spec["medium_list"][0]["type"] = "Dielectric"


SUBTRACT = {
    "type": "ClipOperation",
    "operation": "subtract",
    "str_index": 0,
    "mat_index": 0,
    "operand_a": {
        k: v
        for k, v in box((1.5, 1.5, 1.5), (1, 1, 1), 0).items()
        if k not in ("str_index", "mat_index")
    },
    "operand_b": {"type": "Sphere", "x_cent": 1.5, "y_cent": 1.5, "z_cent": 1.5, "radius": 0.4},
}

# The mistakes a new user makes. The first eleven end the engine's process, the last five ran
# to a wrong result without a word.
MISTAKES = [
    Mistake(
        "zero-width cell",
        prepare=dict(grid=[axis(0, 1, 1, 3), *CELLS[1:]]),
        file="input",
        location="/grid/x",
        fragment="zero width",
        engine="internal",
    ),
    Mistake(
        "span past the grid",
        prepare=dict(subdomains={"d0": [0, 4, 0, 3, 0, 3]}),
        file="input",
        location="/subdomains/d0/span_inds",
        fragment="0 ≤ x0 ≤ x1 ≤ 3",
        engine="internal",
    ),
    Mistake(
        "missing grid/z",
        damage=drop("grid/z"),
        file="input",
        location="/grid/z",
        fragment="add it (the cell boundaries along z)",
        engine="internal",
    ),
    Mistake(
        "grid file that does not exist",
        damage=lambda s: s.input.unlink(),
        file="input",
        fragment="does not exist; check the path",
        engine="internal",
    ),
    Mistake(
        "misspelt subpixel type",
        spec=edited(misspelt_pec),
        location="/subpixel_method/pec/type",
        fragment='did you mean "PECConformal"?',
        engine="internal",
    ),
    Mistake(
        "missing frequency group",
        damage=drop("frequency"),
        file="freqs",
        location="/frequency",
        fragment='add a group "frequency"',
        engine="internal",
    ),
    Mistake(
        "span of floats",
        damage=float_span,
        file="input",
        location="/subdomains/d0/span_inds",
        fragment="must hold integers",
        engine="internal",
    ),
    Mistake(
        "clip limit outside the bounds",
        spec=edited(clip_outside),
        location="/extrusion_clipping_bounds/0/0",
        fragment="raise it or clear its apply flag",
        engine="internal",
    ),
    Mistake(
        "sheet without normal axis",
        spec=with_structures(box((1.5, 1.5, 1.5), (1, 1, 0), 0, **{"2dmaterial": True})),
        location="/struct_list/0/normal_axis",
        fragment='needs "normal_axis"',
        engine="internal",
    ),
    Mistake(
        "arcs with a dilation",
        spec=with_structures(slab(bulges=[0.5, 0, 0, 0], dilation=0.1)),
        location="/struct_list/0/dilation",
        fragment="set the dilation to 0",
        engine="internal",
    ),
    Mistake(
        "sphere as a sheet",
        spec=with_structures(
            sphere((1.5, 1.5, 1.5), 0.7, 0, **{"2dmaterial": True, "normal_axis": 2})
        ),
        location="/struct_list/0",
        fragment="use a Box, Cylinder or PolySlab for the sheet",
        engine="internal",
    ),
    Mistake(
        "struct_lst",
        spec=edited(rename_struct_list),
        location="/struct_lst",
        severity=WARNING,
        fragment='did you mean "struct_list"?',
    ),
    Mistake(
        "operation subtract",
        spec=with_structures(SUBTRACT),
        location="/struct_list/0/operation",
        severity=WARNING,
        fragment='did you mean "difference"?',
    ),
    Mistake(
        "medium type Dielectric",
        spec=edited(dielectric_type),
        location="/medium_list/0/type",
        severity=WARNING,
        fragment='did you mean "Medium"?',
    ),
    Mistake(
        "sidewal_angle",
        spec=with_structures(slab(sidewal_angle=0.1)),
        location="/struct_list/0/sidewal_angle",
        severity=WARNING,
        fragment='did you mean "sidewall_angle"?',
    ),
    Mistake(
        "sidewall angle in degrees",
        spec=with_structures(slab(sidewall_angle=30)),
        location="/struct_list/0/sidewall_angle",
        fragment="if you meant 30 degrees, write 0.523599",
        engine=None,
    ),
]


def paths(s: Scenario) -> tuple[str, str, str]:
    return str(s.spec), str(s.input), str(s.freqs)


def found(problems, mistake: Mistake, s: Scenario):
    file = {"spec": s.spec, "input": s.input, "freqs": s.freqs}[mistake.file]
    return [
        p
        for p in problems
        if p.file == str(file)
        and p.location == mistake.location
        and p.severity is mistake.severity
        and mistake.fragment in p.message
    ]


@pytest.mark.parametrize("mistake", MISTAKES, ids=[m.name for m in MISTAKES])
def test_each_mistake_is_reported_where_it_is_with_its_fix(mistake, tmp_path):
    s = Scenario(tmp_path)
    mistake.write(s)
    problems = check(*paths(s))
    assert found(problems, mistake, s), "\n".join(map(str, problems))
    others = [p for p in problems if p.is_error and p not in found(problems, mistake, s)]
    assert not others, "\n".join(map(str, others))


@pytest.mark.parametrize(
    "mistake", [m for m in MISTAKES if m.engine in ("internal", "load")], ids=lambda m: m.name
)
def test_the_errors_stop_the_engine_as_the_checker_says(mistake, tmp_path):
    s = Scenario(tmp_path)
    mistake.write(s)
    result = run_entry(*paths(s), str(s.out), 1)
    if mistake.engine == "internal":
        assert result.returncode == 1, result.stderr
        assert result.stderr.endswith(INTERNAL_ERROR)
    else:
        assert result.returncode == 7, result.stderr
        assert result.stderr.endswith(LOAD_ERROR)


@pytest.mark.parametrize("mistake", MISTAKES, ids=[m.name for m in MISTAKES])
def test_run_refuses_the_errors_before_any_child_and_warns_of_the_rest(
    mistake, tmp_path, monkeypatch
):
    s = Scenario(tmp_path)
    mistake.write(s)
    if mistake.severity is ERROR:
        monkeypatch.setattr(process_module.subprocess, "Popen", None)  # no child may start
        with pytest.raises(GencoeffsError) as info:
            run(*paths(s), s.out)
        assert info.value.stage == "check"
        assert found(info.value.problems, mistake, s)
    else:
        with pytest.warns(InputWarning) as record:
            run(*paths(s), s.out)
        assert any(mistake.fragment in str(w.message) for w in record)
        assert s.out.exists()


@pytest.mark.parametrize(
    "mistake", [m for m in MISTAKES if m.engine in ("internal", "load")], ids=lambda m: m.name
)
def test_without_the_check_the_engine_fails_in_a_child_and_the_caller_goes_on(mistake, tmp_path):
    s = Scenario(tmp_path)
    mistake.write(s)
    with pytest.raises(GencoeffsError) as info:
        run(*paths(s), s.out, check=False)
    e = info.value
    assert e.stage == "engine"
    if mistake.engine == "internal":
        assert e.returncode == 1 and e.stderr.endswith(INTERNAL_ERROR)
    else:
        assert e.returncode == 2 and e.stderr.endswith(LOAD_ERROR)
    assert not s.out.exists()


def test_a_valid_input_has_no_problems(tmp_path):
    s = Scenario(tmp_path)
    s.prepare(spec=base())
    assert check(*paths(s)) == []


# --- more of what the checker knows, each case with the engine's own verdict -------------------


def text_with(edit: Callable[[str], str]) -> str:
    return edit(json.dumps(base()))


def mesh(triangles) -> dict:
    return {"type": "TriangleMesh", "vectors": triangles, "str_index": 0, "mat_index": 0}


CUBE = (
    np.array(
        [
            [[0, 0, 0], [0, 1, 0], [1, 1, 0]],
            [[0, 0, 0], [1, 1, 0], [1, 0, 0]],
            [[0, 0, 1], [1, 0, 1], [1, 1, 1]],
            [[0, 0, 1], [1, 1, 1], [0, 1, 1]],
            [[0, 0, 0], [1, 0, 0], [1, 0, 1]],
            [[0, 0, 0], [1, 0, 1], [0, 0, 1]],
            [[0, 1, 0], [0, 1, 1], [1, 1, 1]],
            [[0, 1, 0], [1, 1, 1], [1, 1, 0]],
            [[0, 0, 0], [0, 0, 1], [0, 1, 1]],
            [[0, 0, 0], [0, 1, 1], [0, 1, 0]],
            [[1, 0, 0], [1, 1, 0], [1, 1, 1]],
            [[1, 0, 0], [1, 1, 1], [1, 0, 1]],
        ],
        dtype=float,
    )
    + 1.0
)


def nested(depth: int) -> dict:
    g: dict = {"type": "Sphere", "x_cent": 1.5, "y_cent": 1.5, "z_cent": 1.5, "radius": 0.5}
    for _ in range(depth):
        g = {"type": "GeometryGroup", "geometries": [g]}
    return {**g, "str_index": 0, "mat_index": 0}


def custom_input(box_range, istr=(0,), sparse: str | None = None) -> Callable[[Scenario], None]:
    """Custom data over `box_range`; `sparse` names a dataset of it that claims 10^9 values."""

    def damage(s: Scenario) -> None:
        with h5py.File(s.input, "a") as f:
            write_custom_data(f, box_range, istr)
            if sparse is not None:
                make_sparse(f, f"custom_medium/custom_{istr[0]:04d}/{sparse}")

    return damage


def sparse_input(path: str) -> Callable[[Scenario], None]:
    def damage(s: Scenario) -> None:
        with h5py.File(s.input, "a") as f:
            make_sparse(f, path)

    return damage


def custom_spec(str_index: int = 0) -> dict:
    spec = base()
    spec["medium_list"] = [{"type": "Custom"}]
    spec["struct_list"][0]["str_index"] = str_index
    return spec


SINGULAR = {
    "type": "FullyAnisotropic",
    "permittivity": [1, 1, 0, 1, 1, 0, 0, 0, 1],
    "conductivity": [0] * 9,
}
TILT = [[0.8, -0.6, 0, 0], [0.6, 0.8, 0, 0], [0, 0, 1, 0], [0, 0, 0, 1]]


def averaging(value: object) -> dict:
    return edited(lambda spec: spec.update(averaging=value))


CASES = [
    Mistake(
        "invalid JSON",
        spec='{"version": "2.7.0",',
        location="",
        fragment="is not valid JSON",
        engine="load",
    ),
    Mistake(
        "NaN token",
        spec=text_with(lambda t: t.replace('"run_time": 1e-12', '"run_time": NaN')),
        fragment="write a finite number",
        engine="load",
    ),
    Mistake(
        "number too large",
        spec=text_with(lambda t: t.replace('"run_time": 1e-12', '"run_time": 1e400')),
        location="/run_time",
        fragment="too large",
        engine="load",
    ),
    Mistake(
        "repeated key",
        spec=text_with(lambda t: t.replace('"shutoff"', '"courant": 1, "shutoff"')),
        location="/courant",
        severity=WARNING,
        fragment="only the last is used",
    ),
    Mistake(
        "missing required key",
        spec=edited(lambda s: s.pop("time_step")),
        location="/time_step",
        fragment="add it",
        engine="load",
    ),
    Mistake(
        "number given as text",
        spec=edited(lambda s: s.update(courant="fast")),
        location="/courant",
        fragment="must be a number, but it is a string",
        engine="load",
    ),
    Mistake(
        "short array",
        spec=edited(lambda s: s.update(symmetry=[0, 0])),
        location="/symmetry",
        fragment="must have 3 elements",
        engine="load",
    ),
    Mistake(
        "unknown geometry type",
        spec=with_structures({"type": "Torus", "str_index": 0, "mat_index": 0}),
        location="/struct_list/0/type",
        fragment="unsupported geometry type",
        engine="load",
    ),
    Mistake(
        "mat_index past the media",
        spec=with_structures(box((1, 1, 1), (1, 1, 1), 3)),
        location="/struct_list/0/mat_index",
        fragment="names no entry of medium_list",
        engine="load",
    ),
    Mistake(
        "negative radius",
        spec=with_structures(
            {
                "type": "Sphere",
                "x_cent": 1,
                "y_cent": 1,
                "z_cent": 1,
                "radius": -0.5,
                "str_index": 0,
                "mat_index": 0,
            }
        ),
        location="/struct_list/0/radius",
        fragment="must not be negative",
        engine="load",
    ),
    Mistake(
        "negative span",
        spec=with_structures({**box((1.5, 1.5, 1.5), (1, 1, 1), 0), "z_span": -1}),
        location="/struct_list/0/z_span",
        fragment="must not be negative",
        engine="load",
    ),
    Mistake(
        "negative thickness",
        spec=with_structures(slab(z_size=-1, sidewall_angle=0.1)),
        location="/struct_list/0/z_size",
        fragment="must not be negative",
        engine="load",
    ),
    Mistake(
        "normal axis 3",
        spec=with_structures(
            box((1.5, 1.5, 1.5), (1, 1, 0), 0, **{"2dmaterial": True, "normal_axis": 3})
        ),
        location="/struct_list/0/normal_axis",
        fragment="must be 0, 1 or 2",
        engine="load",
    ),
    Mistake(
        "sheet tilted by a transform",
        spec=with_structures(
            {
                "type": "Transformed",
                "str_index": 0,
                "mat_index": 0,
                "transform": [[1, 0, 0, 0], [0, 0.8, -0.6, 0], [0, 0.6, 0.8, 0], [0, 0, 0, 1]],
                "geometry": {
                    **box((1.5, 1.5, 1.5), (1, 1, 0), 0),
                    "2dmaterial": True,
                    "normal_axis": 2,
                },
            }
        ),
        location="/struct_list/0/geometry/normal_axis",
        fragment="tilts the sheet's normal",
        engine="internal",
    ),
    Mistake(
        "rotated sheet stays aligned",
        spec=with_structures(
            {
                "type": "Transformed",
                "str_index": 0,
                "mat_index": 0,
                "transform": TILT,
                "geometry": {
                    **box((1.5, 1.5, 1.5), (1, 1, 0), 0),
                    "2dmaterial": True,
                    "normal_axis": 2,
                },
            }
        ),
        location="/struct_list/0/geometry/mat_index",
        severity=WARNING,
        fragment="unknown key",
    ),
    Mistake(
        "singular transform",
        spec=with_structures(
            {
                "type": "Transformed",
                "str_index": 0,
                "mat_index": 0,
                "transform": [[1, 0, 0, 0], [0, 1, 0, 0], [0, 0, 0, 0], [0, 0, 0, 1]],
                "geometry": {
                    "type": "Sphere",
                    "x_cent": 1,
                    "y_cent": 1,
                    "z_cent": 1,
                    "radius": 0.5,
                },
            }
        ),
        location="/struct_list/0/transform",
        fragment="use an invertible matrix",
    ),
    Mistake(
        "nested too deep",
        spec=with_structures(nested(1001)),
        location="/struct_list/0" + "/geometries/0" * 1000,
        fragment="nested more than 1000 levels",
        engine="load",
    ),
    Mistake(
        "open mesh",
        spec=with_structures(mesh(CUBE[:-1].tolist())),
        location="/struct_list/0/vectors",
        severity=WARNING,
        fragment="close the surface",
    ),
    Mistake(
        "inward mesh",
        spec=with_structures(mesh(CUBE[:, ::-1].tolist())),
        location="/struct_list/0/vectors",
        severity=WARNING,
        fragment="reverse the corner order",
    ),
    Mistake(
        "two-vertex outline",
        spec=with_structures(slab(vertices=[[1, 1], [2, 2]], bulges=[0, 0])),
        location="/struct_list/0/vertices",
        fragment="needs at least three",
        engine="load",
    ),
    Mistake(
        "bulges per vertex",
        spec=with_structures(slab(bulges=[0, 0])),
        location="/struct_list/0/bulges",
        fragment="one bulge per vertex",
        engine="load",
    ),
    Mistake(
        "dilation too large",
        spec=with_structures(
            slab(vertices=[[1, 1], [2.5, 1], [2.5, 1.1], [1, 1.1]], dilation=-0.06)
        ),
        location="/struct_list/0/dilation",
        fragment="turns edge 1 of the outline round",
        engine="load",
    ),
    Mistake(
        "sidewall angle too steep",
        spec=with_structures(
            slab(
                vertices=[[0.5, 0.5], [2.5, 0.5], [2.5, 1], [1, 1], [1, 2.5], [0.5, 2.5]],
                z_size=3,
                sidewall_angle=0.6,
            )
        ),
        location="/struct_list/0/sidewall_angle",
        fragment="round at the top",
        engine="load",
    ),
    Mistake(
        "tilted slab whose cap collapses",
        spec=with_structures(
            {
                "type": "Transformed",
                "str_index": 0,
                "mat_index": 0,
                "transform": [[0, -1, 0, 3], [1, 0, 0, 0], [0, 0, 1, 0], [0, 0, 0, 1]],
                "geometry": slab(
                    vertices=[[1, 1], [2, 1], [2, 1.9], [1.9, 2], [1, 2]],
                    z_size=2,
                    axis="x",
                    sidewall_angle=float(np.arctan(0.2)),
                ),
            }
        ),
        location="/struct_list/0/geometry/sidewall_angle",
        fragment="turns edge 2 round at the top cap",
        engine="load",
    ),
    Mistake(
        "self-crossing outline",
        spec=with_structures(slab(vertices=[[1, 1], [2, 2], [2, 1], [1, 2]])),
        location="/struct_list/0/vertices",
        severity=WARNING,
        fragment="no clear inside",
    ),
    Mistake(
        "cone that closes early",
        spec=with_structures(
            {
                "type": "Cylinder",
                "x_cent": 1.5,
                "y_cent": 1.5,
                "z_cent": 1.5,
                "radius": 0.5,
                "height": 2,
                "reference_plane": "bottom",
                "sidewall_angle": 0.5,
                "str_index": 0,
                "mat_index": 0,
            }
        ),
        location="/struct_list/0/sidewall_angle",
        severity=WARNING,
        fragment="closes before its end",
    ),
    Mistake(
        "slab that closes early",
        spec=with_structures(slab(z_size=2, sidewall_angle=1.2)),
        location="/struct_list/0/sidewall_angle",
        severity=WARNING,
        fragment="shrinks to nothing before the top",
    ),
    Mistake(
        "custom medium without data",
        spec=custom_spec(),
        location="/struct_list/0/str_index",
        fragment="add the group custom_medium/custom_0000",
        engine="load",
    ),
    Mistake(
        "custom data of another structure",
        spec=custom_spec(),
        damage=custom_input((0, 3, 0, 3, 0, 3), istr=(4,)),
        location="/struct_list/0/str_index",
        fragment="would take that of structure 4",
    ),
    Mistake(
        "custom data too small",
        spec=custom_spec(),
        damage=custom_input((1, 2, 1, 2, 1, 3)),
        location="/struct_list/0",
        fragment="widen inds_range or set clamp_sides",
        engine="internal",
    ),
    Mistake(
        "custom data of a billion values",
        spec=custom_spec(),
        damage=custom_input((0, 3, 0, 3, 0, 3), sparse="eps_inf"),
        file="input",
        location="/custom_medium/custom_0000/eps_inf",
        fragment="the 3×3×3 cells of inds_range need 81",
        engine="internal",
    ),
    Mistake(
        "grid axis of a billion values",
        damage=sparse_input("grid/x"),
        file="input",
        location="/grid/x",
        fragment="more than a grid axis can use (100000000)",
        engine="internal",
    ),
    Mistake(
        "custom data unsorted",
        spec=custom_spec(),
        damage=custom_input((0, 3, 0, 3, 0, 3), istr=(0, 3, 2)),
        file="input",
        location="/custom_medium/istr_ind",
        fragment="must increase strictly",
    ),
    Mistake(
        "singular anisotropic tensor",
        spec=edited(lambda s: s.update(medium_list=[SINGULAR])),
        location="/medium_list/0",
        fragment="make it invertible",
        engine="internal",
    ),
    Mistake(
        "zero frequency",
        prepare=dict(freqs=(0.0,)),
        file="freqs",
        location="/frequency/freqs",
        fragment="positive finite number of hertz",
    ),
    Mistake(
        "non-finite boundary",
        prepare=dict(grid=[axis(0, 1, np.inf, 3), *CELLS[1:]]),
        file="input",
        location="/grid/x",
        fragment="not a finite number",
        engine="internal",
    ),
    *(
        Mistake(
            f"averaging {name}",
            spec=averaging(value),
            location=location,
            fragment=fragment,
            engine="load",
        )
        for name, value, location, fragment in [
            ("a string", "exact", "/averaging", '{"geometry": "exact", "tensor": false}, or leave'),
            ("null", None, "/averaging", 'must be an object with the members "geometry" and'),
            (
                "unknown member",
                {"geometry": "exact", "normal": 1},
                "/averaging/normal",
                'no member "normal"',
            ),
            (
                "misspelt member",
                {"geometri": "exact"},
                "/averaging/geometri",
                'did you mean "geometry"?',
            ),
            (
                "geometry in capitals",
                {"geometry": "Exact"},
                "/averaging/geometry",
                'did you mean "exact"?',
            ),
            ("geometry a number", {"geometry": 1}, "/averaging/geometry", "not a number"),
            (
                "geometry null",
                {"geometry": None},
                "/averaging/geometry",
                '"standard" or "exact", not null',
            ),
            (
                "tensor a string",
                {"tensor": "true"},
                "/averaging/tensor",
                "true or false, not a string",
            ),
            (
                "tensor a number",
                {"tensor": 1},
                "/averaging/tensor",
                "write true for the full tensor",
            ),
        ]
    ),
    Mistake(
        "empty frequency list",
        prepare=dict(freqs=()),
        file="freqs",
        location="/frequency/freqs",
        fragment="add at least one frequency",
        engine="internal",
    ),
]


@pytest.mark.parametrize("case", CASES, ids=[c.name for c in CASES])
def test_more_cases_are_reported_where_they_are(case, tmp_path):
    test_each_mistake_is_reported_where_it_is_with_its_fix(case, tmp_path)


@pytest.mark.parametrize(
    "case", [c for c in CASES if c.engine in ("internal", "load")], ids=lambda c: c.name
)
def test_more_errors_stop_the_engine_as_the_checker_says(case, tmp_path):
    test_the_errors_stop_the_engine_as_the_checker_says(case, tmp_path)


def test_problems_read_as_one_line_each(tmp_path):
    s = Scenario(tmp_path)
    Mistake("", spec=edited(rename_struct_list)).write(s)
    lines = [str(p) for p in check(*paths(s))]
    assert (
        f'{s.spec}:/struct_lst: warning: unknown key "struct_lst" in the specification, which '
        'the engine ignores; did you mean "struct_list"?' in lines
    )
    assert all("\n" not in line for line in lines)
