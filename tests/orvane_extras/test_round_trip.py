"""The builder writes what a hand-written scene holds: the same JSON document, the same HDF5
datasets (values and dtypes), and so the same coefficients."""

import json

import h5py
import numpy as np
import pytest

from orvane_extras import check
from orvane_extras import inputs as oi
from support.scenario import read_output, run_entry

X = [0.0, 1.0, 2.0, 3.0, 3.5, 4.0, 5.0, 6.0, 8.0]
CELLS = 8 * 3 * 3
RNG = np.random.default_rng(3)
EPS_CELLS = RNG.uniform(1.5, 9.0, (8, 3, 3, 3)).astype(np.float32)
SIGMA_CELLS = RNG.uniform(0.0, 1e-4, (8, 3, 3, 3)).astype(np.float32)
POLE_A = (-1e13 - 2e14j) * RNG.uniform(0.5, 1.5, (2, 1, 3))
SQUARE = [[1.1, 0.7], [2.9, 0.7], [2.9, 2.3], [1.1, 2.3]]
LORENTZ = [-1e13, 3e14, 0.0, -2e15]
MOVE = [[0.0, -1.0, 0.0, 6.5], [1.0, 0.0, 0.0, 0.0], [0.0, 0.0, 1.0, 0.25], [0.0, 0.0, 0.0, 1.0]]


def hand_spec():
    rod_medium = {
        "type": "Medium",
        "permittivity": [2.0, 3.0, 4.0],
        "conductivity": [0.0, 0.0, 1e-4],
        "poles": [[LORENTZ], [LORENTZ], []],
    }
    return {
        "version": "2.7.0",
        "run_time": 1e-12,
        "shutoff": 1e-5,
        "courant": 0.99,
        "courant_scaling": 1.0,
        "symmetry": [0, 0, 0],
        "subpixel_method": {
            "dielectric": {"type": "PolarizedAveraging"},
            "metal": {"type": "VolumetricAveraging", "staircase_normal_component": True},
            "pec": {"type": "Staircasing"},
            "lossy_metal": {"type": "SurfaceImpedance", "edge_singularity_correction": False},
            "pmc": {"type": "Staircasing"},
        },
        "averaging": {"geometry": "exact", "tensor": False},
        "normalize_index": 0,
        "time_step": 1e-17,
        "total_time_steps": 1000,
        "fixed_angle_axis": 2,
        "fixed_angle_dir": [0, 0, 1],
        "fixed_angle_center": [0, 0, 0],
        "periodic_boundary": [False, False, False],
        "simulation_bounds": [[0, 0, 0], [8, 3, 3]],
        "relax_courant": True,
        "apply_extrusion_bounds": [[False, False, True], [False, False, False]],
        "extrusion_clipping_bounds": [[0, 0, 0.5], [0, 0, 0]],
        "medium_list": [
            {"type": "Custom"},
            rod_medium,
            {"type": "PEC"},
            {"type": "Medium", "permittivity": 3.0, "conductivity": 0.0, "poles": [[], [], []]},
        ],
        "struct_list": [
            {
                "type": "Box",
                "x_cent": 0,
                "y_cent": 0,
                "z_cent": 0,
                "x_span": "Infinity",
                "y_span": "Infinity",
                "z_span": "Infinity",
                "str_index": 0,
                "mat_index": 0,
            },
            {
                "type": "Cylinder",
                "axis": "x",
                "x_cent": 4.0,
                "y_cent": 1.5,
                "z_cent": 1.5,
                "radius": 1.0,
                "height": 3.0,
                "sidewall_angle": 0.1,
                "reference_plane": "middle",
                "name": "rod",
                "str_index": 1,
                "mat_index": 1,
            },
            {
                "type": "Transformed",
                "transform": MOVE,
                "geometry": {
                    "type": "Sphere",
                    "x_cent": 1.5,
                    "y_cent": 0.0,
                    "z_cent": 1.0,
                    "radius": 0.8,
                },
                "str_index": 2,
                "mat_index": 1,
                "public_str_index": 4,
            },
            {
                "type": "PolySlab",
                "axis": "z",
                "z_cent": 2.0,
                "z_size": 0.8,
                "vertices": SQUARE,
                "bulges": [0.3, 0, 0, 0],
                "sidewall_angle": 0.0,
                "dilation": 0.0,
                "str_index": 3,
                "mat_index": 0,
            },
            {
                "type": "Box",
                "x_cent": 7.0,
                "y_cent": 1.5,
                "z_cent": 1.5,
                "x_span": 1.0,
                "y_span": 1.4,
                "z_span": 1.4,
                "name": "contact",
                "str_index": 4,
                "mat_index": 2,
            },
            {
                "type": "Box",
                "x_cent": 5.5,
                "y_cent": 1.5,
                "z_cent": 1.5,
                "x_span": 3.0,
                "y_span": 3.0,
                "z_span": 0.0,
                "2dmaterial": True,
                "normal_axis": 2,
                "str_index": 5,
                "mat_index": 3,
            },
        ],
        "sources": [],
        "source_time_list": [],
        "monitor_list": [],
        "internal_absorbers": [],
    }


def write_hand_input(path):
    with h5py.File(path, "w") as f:
        grid = f.create_group("grid")
        grid["x"] = np.array(X, np.float32)
        grid["y"] = np.array([0, 1, 2, 3], np.float32)
        grid["z"] = np.array([0, 1, 2, 3], np.float32)
        table = f.create_group("subdomains")
        table.create_group("a")["span_inds"] = np.array([0, 4, 0, 3, 0, 3], np.int32)
        table.create_group("b")["span_inds"] = np.array([4, 8, 0, 3, 0, 3], np.int32)
        custom = f.create_group("custom_medium")
        custom["istr_ind"] = np.array([0, 3], np.int32)
        c = custom.create_group("custom_0000")
        c["inds_range"] = np.array([0, 8, 0, 3, 0, 3], np.uint32)
        c["eps_inf"] = EPS_CELLS.ravel()
        c["sigma"] = SIGMA_CELLS.ravel()
        c["subpixel"] = np.array([True, True, True])
        c["subpixel_identifier"] = np.array([0], np.uint32)
        c["dispersive"] = np.array([False, False, False])
        # One cell of data along y and z, clamped there; the dispersive component is y.
        d = custom.create_group("custom_0003")
        d["inds_range"] = np.array([1, 3, 1, 2, 0, 3], np.uint32)
        d["eps_inf"] = np.full(2 * 1 * 3 * 3, 2.5, np.float32)
        d["sigma"] = np.zeros(2 * 1 * 3 * 3, np.float32)
        d["subpixel"] = np.array([True, False, True])
        d["subpixel_identifier"] = np.array([7], np.uint32)
        d["dispersive"] = np.array([False, True, False])
        d["pole_ar_y"] = POLE_A.real.ravel().astype(np.float32)
        d["pole_ai_y"] = POLE_A.imag.ravel().astype(np.float32)
        d["pole_cr_y"] = np.zeros(6, np.float32)
        d["pole_ci_y"] = np.full(6, -1e15, np.float32)
        d["clamp_sides"] = np.array([True, True, True, True, False, False])


def write_hand_freqs(path):
    with h5py.File(path, "w") as f:
        f.create_group("frequency")["freqs"] = np.array([1.5e14, 2.5e14], np.float32)


def built():
    rod = oi.Medium(
        permittivity=(2.0, 3.0, 4.0),
        conductivity=(0.0, 0.0, 1e-4),
        poles=[[oi.Pole(a=-1e13 + 3e14j, c=-2e15j)]] * 2 + [[]],
    )
    cells = oi.CustomMedium(permittivity=EPS_CELLS, conductivity=SIGMA_CELLS)
    patch = oi.CustomMedium(
        permittivity=np.full((2, 1, 3), 2.5),
        origin=(1, 1, 0),
        poles=[[], [oi.CustomPole(a=POLE_A, c=-1e15j)], []],
        subpixel=(True, False, True),
        subpixel_identifier=7,
        clamp_sides=(True, True, True, True, False, False),
    )
    sphere = oi.Sphere((1.5, 0, 1.0), 0.8).transformed(MOVE)
    return oi.Simulation(
        grid=oi.Grid(x=oi.Axis(X), y=oi.Axis.uniform(0, 3, 3), z=oi.Axis.uniform(0, 3, 3)),
        frequencies=[1.5e14, 2.5e14],
        structures=[
            oi.Structure(oi.Box((0, 0, 0), (oi.inf,) * 3), cells),
            oi.Structure(
                oi.Cylinder(
                    (4, 1.5, 1.5), 1.0, 3.0, axis="x", sidewall_angle=0.1, reference_plane="middle"
                ),
                rod,
                "rod",
            ),
            oi.Structure(sphere, rod, public_index=4),
            oi.Structure(oi.PolySlab(SQUARE, 2.0, 0.8, bulges=[0.3, 0, 0, 0]), patch),
            oi.Structure(oi.Box((7, 1.5, 1.5), (1.0, 1.4, 1.4)), oi.PEC(), "contact"),
            oi.Structure(
                oi.Sheet(oi.Box((5.5, 1.5, 1.5), (3, 3, 0)), "z"), oi.Medium(permittivity=3.0)
            ),
        ],
        subdomains=oi.Subdomains({"a": (0, 4, 0, 3, 0, 3), "b": (4, 8, 0, 3, 0, 3)}),
        subpixel=oi.SubpixelMethods(
            metal=oi.MetalMethod(type="VolumetricAveraging", staircase_normal_component=True),
            pec="Staircasing",
        ),
        clip=oi.ClipBounds(lower=(None, None, 0.5)),
        relax_courant=True,
    )


def datasets(path):
    found = {}
    with h5py.File(path, "r") as f:
        f.visititems(
            lambda name, obj: (
                found.update({name: obj[()]}) if isinstance(obj, h5py.Dataset) else None
            )
        )
    return found


@pytest.fixture(scope="module")
def scenes(tmp_path_factory):
    hand, builder = tmp_path_factory.mktemp("hand"), tmp_path_factory.mktemp("builder")
    (hand / "spec.json").write_text(json.dumps(hand_spec()))
    write_hand_input(hand / "input.h5")
    write_hand_freqs(hand / "freqs.h5")
    built().write(builder)
    return hand, builder


def test_the_documents_are_equal(scenes):
    hand, builder = scenes
    text = (builder / "spec.json").read_text()
    assert json.loads(text) == json.loads((hand / "spec.json").read_text())
    assert "NaN" not in text and "Infinity," not in text and ": Infinity" not in text


@pytest.mark.parametrize("name", ["input.h5", "freqs.h5"])
def test_every_dataset_is_equal_in_value_and_dtype(scenes, name):
    hand, builder = (datasets(d / name) for d in scenes)
    assert sorted(builder) == sorted(hand)
    for key in hand:
        assert builder[key].dtype == hand[key].dtype, key
        np.testing.assert_array_equal(builder[key], hand[key], err_msg=key)


def test_both_scenes_give_the_same_coefficients(scenes):
    outputs = []
    for d in scenes:
        files = [str(d / n) for n in ("spec.json", "input.h5", "freqs.h5", "out.h5")]
        result = run_entry(*files, 1)
        assert result.returncode == 0, result.stderr
        assert result.stderr == ""
        outputs.append(read_output(d / "out.h5"))
    hand, builder = outputs
    assert sorted(hand) == sorted(builder) == ["a", "b"]
    for name in hand:
        for k in (0, 1):
            np.testing.assert_array_equal(builder[name][k], hand[name][k])
    # The scene is not trivial: the custom values, the dispersive patch, the sheet and the PEC
    # all show.
    eps = np.concatenate([hand["a"][0], hand["b"][0]], axis=1)[0][..., [0, 4, 8]]
    assert len(np.unique(eps.real)) > 50
    assert np.any(eps.real == -1e8)


def test_the_checker_finds_nothing_to_report_in_either_scene(scenes):
    for d in scenes:
        assert check(d / "spec.json", d / "input.h5", d / "freqs.h5") == [], d
