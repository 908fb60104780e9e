"""Pictures and summaries of an output: the plane and Yee positions picked, subdomains stitched by
their spans, PEC in its own colour, structure outlines where the solids are, and counts that do
not depend on how the output is read."""

import math
import subprocess
import sys

import h5py
import numpy as np
import pytest
from matplotlib import colormaps
from matplotlib.colors import to_rgb
from matplotlib.image import imread
from PIL import Image

import orvane_extras
import orvane_extras.viewing.summaries as summary_module
from orvane_extras import inputs as oi
from orvane_extras import viewing

# A dielectric ball in the middle and a PEC box in a corner, on 20 cells of 0.1 µm per axis.
BALL_EPS = 4.0
PAD = ((0.5, 0.4, -0.2), (0.9, 0.8, 0.2))


def _device(root, subdomains):
    sim = oi.Simulation(
        grid=oi.Grid.uniform((-1, -1, -1), (1, 1, 1), cells=20),
        frequencies=[2e14],
        structures=[
            oi.Structure(oi.Sphere((0, 0, 0), 0.5), oi.Medium(permittivity=BALL_EPS), name="ball"),
            oi.Structure(oi.Box.from_bounds(*PAD), oi.PEC(), name="pad"),
        ],
        subdomains=subdomains,
    )
    files = sim.write(root)
    return files, orvane_extras.run(*files, root / "out.h5")


@pytest.fixture(scope="module")
def split_run(tmp_path_factory):
    """The device in two subdomains along x, d0 (x < 0) and d1."""
    return _device(tmp_path_factory.mktemp("split"), oi.split(nx=2))


@pytest.fixture(scope="module")
def whole_run(tmp_path_factory):
    return _device(tmp_path_factory.mktemp("whole"), oi.Subdomains({"whole": [0, 20] * 3}))


def _plot_area(path):
    """The plot area (left, top, right, bottom) in pixels and its data limits, from the PNG."""
    text = Image.open(path).text
    area = [int(v) for v in text["Plot area"].split()]
    limits = [float(v) for v in text["Data limits"].split()]
    return area, limits


def _pixel(image, area, limits, u, v):
    left, top, right, bottom = area
    u0, u1, v0, v1 = limits
    col = left + (u - u0) / (u1 - u0) * (right - left)
    row = bottom - (v - v0) / (v1 - v0) * (bottom - top)
    return image[int(row), int(col), :3]


def _close(colour, expected):
    return np.allclose(colour, expected, atol=1.5 / 255)


# --- show ----------------------------------------------------------------------------------------


def test_show_paints_the_ball_vacuum_and_pec_in_their_colours(split_run):
    files, out = split_run
    path = viewing.show(out, files.hdf5, component="zz", at=0.0, size=(640, 480))
    assert path.parent == out.parent and path.name.endswith(".png") and path.exists()
    image = imread(path)
    assert image.shape[:2] == (480, 640)
    area, limits = _plot_area(path)
    left, top, right, bottom = area
    # The ball is the largest ε and vacuum the least, so they take the two ends of the colormap.
    cmap = colormaps[viewing.COLORMAP]
    assert Image.open(path).text["Colour range"] == f"1.0 {BALL_EPS}"  # PEC left out
    assert _close(image[(top + bottom) // 2, (left + right) // 2, :3], cmap(1.0)[:3])
    assert _close(image[bottom - 3, left + 3, :3], cmap(0.0)[:3])
    assert _close(_pixel(image, area, limits, 0.7, 0.6), to_rgb(viewing.METAL_COLOUR))


def test_pec_of_a_slice_is_marked_and_kept_out_of_the_values_drawn(split_run):
    files, out = split_run
    s = viewing.take_slice(out, files.hdf5, component="xx", axis="z", index=10)
    # Ex of cell (i, j) sits at (centre of x cell i, y_j): inside the pad for x centres 0.55 …
    # 0.85 and y boundaries 0.4 … 0.8.
    u_in = (s.u > PAD[0][0]) & (s.u < PAD[1][0])
    v_in = (s.v >= PAD[0][1] - 1e-6) & (s.v <= PAD[1][1] + 1e-6)
    np.testing.assert_array_equal(s.metal, u_in[:, None] & v_in[None, :])
    assert np.all(s.values[s.metal] == -1e8)
    assert viewing.colour_range(s) == (1.0, BALL_EPS)


def test_mu_pictures_name_their_metal_for_what_it_is(split_run, tmp_path):
    files, out = split_run
    s = viewing.take_slice(out, files.hdf5, component="zz", mu=True, index=10)
    assert s.quantity == r"Re $\mu_{zz}$"
    path = viewing.show(
        out,
        files.hdf5,
        component="xy",
        part="abs",
        axis="x",
        index=7,
        spec=files.spec,
        out=tmp_path / "mu.png",
        size=(300, 200),
    )
    assert imread(path).shape[:2] == (200, 300)


def test_two_subdomains_stitch_into_the_single_subdomain_picture(split_run, whole_run):
    (files2, out2), (files1, out1) = split_run, whole_run
    for component, axis in [("xx", "z"), ("zy", "y"), ("yy", "x")]:
        whole = viewing.take_slice(out1, files1.hdf5, component=component, axis=axis)
        stitched = viewing.take_slice(out2, files2.hdf5, component=component, axis=axis)
        np.testing.assert_array_equal(stitched.values, whole.values)
        np.testing.assert_array_equal(stitched.u, whole.u)
    # One subdomain alone is its part of the whole, at its place on the grid.
    d1 = viewing.take_slice(out2, files2.hdf5, subdomain="d1", component="xx", index=10)
    assert (d1.u_offset, d1.v_offset) == (10, 0) and d1.values.shape == (10, 20)
    whole = viewing.take_slice(out1, files1.hdf5, component="xx", index=10)
    np.testing.assert_array_equal(d1.values, whole.values[10:])
    np.testing.assert_array_equal(d1.u, whole.u[10:])


def test_cells_outside_every_span_are_blank(tmp_path):
    files, out = _device(tmp_path, oi.Subdomains({"left": [0, 8, 0, 20, 0, 20]}))
    s = viewing.take_slice(out, files.hdf5, component="yy")
    assert s.values.shape == (20, 20)
    assert np.isnan(s.values[8:]).all() and not np.isnan(s.values[:8]).any()
    path = viewing.show(out, files.hdf5, component="yy", out=tmp_path / "part.png")
    image = imread(path)
    area, limits = _plot_area(path)
    assert _close(_pixel(image, area, limits, 0.6, -0.9), to_rgb(viewing.NO_DATA_COLOUR))


# Uniform grid from -1 µm, steps of 0.1: boundaries at -1 + 0.1 k, centres halfway. At z = 0.07
# a centred component takes the centre 0.05 (index 10), one on the boundaries 0.1 (index 11).
@pytest.mark.parametrize(
    "component, mu, index, coordinate",
    [
        ("zz", False, 10, 0.05),
        ("zx", False, 10, 0.05),
        ("xx", False, 11, 0.1),
        ("yz", False, 11, 0.1),
        ("zz", True, 11, 0.1),
        ("xx", True, 10, 0.05),
    ],
)
def test_the_plane_is_the_nearest_yee_position_of_the_component(
    split_run, component, mu, index, coordinate
):
    files, out = split_run
    s = viewing.take_slice(out, files.hdf5, component=component, mu=mu, axis="z", at=0.07)
    assert s.index == index and math.isclose(s.coordinate, coordinate, abs_tol=1e-6)
    # In the plane too: row r sits at the centre along r for ε, across it for µ.
    boundaries = np.linspace(-1, 1, 21)[:-1]
    row = "xyz".index(component[0])
    for along, at in zip("xy", (s.u, s.v), strict=True):
        centred = (row == "xyz".index(along)) != mu
        np.testing.assert_allclose(at, boundaries + (0.05 if centred else 0.0), atol=1e-6)
    assert s.axes == ("x", "y")


def test_the_plane_defaults_to_the_middle_and_index_picks_it_directly(split_run):
    files, out = split_run
    assert viewing.take_slice(out, files.hdf5, axis="y").index == 10
    assert viewing.take_slice(out, files.hdf5, subdomain="d1", axis="x").index == 15
    s = viewing.take_slice(out, files.hdf5, axis="x", index=3)
    assert s.index == 3 and math.isclose(s.coordinate, -0.65, abs_tol=1e-6)


# --- errors --------------------------------------------------------------------------------------


@pytest.mark.parametrize(
    "change, message",
    [
        ({"component": "xw"}, "component 'xw' is not one of xx, yy, zz, xy"),
        ({"part": "phase"}, "part 'phase' is not one of re, im, abs"),
        ({"axis": "w"}, "axis 'w' is not one of x, y, z"),
        ({"subdomain": "d7"}, "subdomain 'd7' is not in the output; it holds d0, d1"),
        ({"freq": 1}, "frequency index 1 is out of range: allowed 0 … 0"),
        ({"freq": -1}, "frequency index -1 is out of range"),
        ({"index": 20}, "index 20 along z is outside the grid: allowed 0 … 19"),
        ({"axis": "x", "index": 4, "subdomain": "d1"}, "outside subdomain 'd1': allowed 10 … 19"),
        ({"at": 1.2}, "z = 1.2 µm is outside the grid: allowed -1.05 … 0.95 µm"),
        ({"at": 0.1, "index": 3}, "not both"),
        ({"size": (50, 400)}, "size (50, 400) is too small"),
    ],
)
def test_bad_arguments_say_what_was_given_and_what_is_allowed(split_run, tmp_path, change, message):
    files, out = split_run
    with pytest.raises(ValueError) as e:
        viewing.show(out, files.hdf5, **{"out": tmp_path / "x.png", **change})
    assert message in str(e.value)
    assert not (tmp_path / "x.png").exists()


@pytest.mark.parametrize(
    "output, grid, message",
    [
        ("hdf5", "hdf5", "'/grid' has no dataset 'eps', so this is not an output file"),
        ("spec", "hdf5", "not an HDF5 file"),
        ("missing", "hdf5", "the output file does not exist"),
        ("out", "frequencies", "cannot read the grid and subdomains"),
        ("whole", "hdf5", "subdomain 'whole' is not in the grid file's table (d0, d1)"),
    ],
)
def test_files_that_are_not_what_they_should_be(split_run, whole_run, output, grid, message):
    files, out = split_run
    paths = {
        "out": out,
        "whole": whole_run[1],
        "missing": out.with_name("none.h5"),
        "spec": files.spec,
        "hdf5": files.hdf5,
        "frequencies": files.frequencies,
    }
    for call in (
        lambda: viewing.take_slice(paths[output], paths[grid]),
        lambda: viewing.summary(paths[output], paths[grid]),
    ):
        with pytest.raises(ValueError) as e:
            call()
        assert message in str(e.value)


def test_viewing_loads_no_plotting_until_a_picture_is_drawn():
    code = "import sys, orvane_extras.viewing; sys.exit('matplotlib' in sys.modules)"
    assert subprocess.run([sys.executable, "-c", code]).returncode == 0


# --- outlines ------------------------------------------------------------------------------------


def _cube(centre, half):
    c, h = np.asarray(centre, float), half
    p = np.array([[x, y, z] for z in (-h, h) for y in (-h, h) for x in (-h, h)]) + c
    faces = [(0, 2, 3, 1), (4, 5, 7, 6), (0, 1, 5, 4), (2, 6, 7, 3), (0, 4, 6, 2), (1, 3, 7, 5)]
    return [t for a, b, c_, d in faces for t in ([p[a], p[b], p[c_]], [p[a], p[c_], p[d]])]


def _polygon_distance(points, corners):
    """The distance of each point to the closed polygon's boundary."""
    a = np.asarray(corners, float)
    b = np.roll(a, -1, axis=0)
    d = b - a
    t = np.clip(np.einsum("nkd,kd->nk", points[:, None, :] - a, d) / np.sum(d * d, axis=1), 0, 1)
    nearest = a + t[..., None] * d
    return np.min(np.linalg.norm(points[:, None, :] - nearest, axis=2), axis=1)


def _rotated_square(centre, half, angle):
    c, s = math.cos(angle), math.sin(angle)
    return [
        (centre[0] + c * x - s * y, centre[1] + s * x + c * y)
        for x, y in [(-half, -half), (half, -half), (half, half), (-half, half)]
    ]


TRIANGLE = [(-0.9, -0.9), (-0.3, -0.9), (-0.6, -0.4)]
CONE_WIDE, CONE_NARROW = 0.4 + 0.5 * math.tan(0.3), 0.4 - 0.5 * math.tan(0.3)  # its end radii


@pytest.fixture(scope="module")
def outline_spec(tmp_path_factory):
    d = oi.Medium(permittivity=2)
    sheet = oi.Sheet(oi.Box((0.4, -1.5, 0.0), (0.6, 0.0, 0.6)), 1)
    sim = oi.Simulation(
        grid=oi.Grid.uniform((-2, -2, -1), (2, 2, 1), cells=(40, 40, 20)),
        frequencies=[2e14],
        structures=[
            oi.Structure(oi.Sphere((0, 0, 0), 0.5), d, name="ball"),
            oi.Structure(oi.Box.from_bounds((0.6, 0.4, -0.2), (0.9, 0.8, 0.2)), d),
            oi.Structure(oi.PolySlab(TRIANGLE, center=0, thickness=0.6), d, name="slab"),
            oi.Structure(
                oi.TriangleMesh(_cube((-1.3, 0.8, 0), 0.3)).rotated("z", 0.4, about=(-1.3, 0.8, 0)),
                d,
                name="mesh",
            ),
            # A cone along y with its axis at x = 1.2, z = 0, the radius 0.4 at y = 1.4 and its
            # walls leaning in by 0.3 rad: in the plane z = 0 a trapezoid.
            oi.Structure(
                oi.Cylinder(
                    (1.2, 1.4, 0), 0.4, 1.0, axis="y", sidewall_angle=0.3, reference_plane="middle"
                ),
                d,
                name="cone",
            ),
            oi.Structure(sheet, oi.Medium(conductivity=1.0), name="sheet"),
        ],
    )
    spec = sim.write(tmp_path_factory.mktemp("outlines")).spec
    return spec


def _outlines(spec, axis="z", at=0.0, resolution=(400, 400)):
    found = viewing.structure_outlines(spec, axis, at, (-2, 2), (-2, 2), resolution=resolution)
    return {o.name: np.concatenate(o.lines) for o in found}


STEP = 4 / 400  # the raster step of `_outlines`


def test_outlines_lie_on_the_solids_boundaries_in_the_plane(outline_spec):
    found = _outlines(outline_spec)
    assert set(found) == {"ball", "#1", "slab", "mesh", "cone", "sheet"}
    expected = {
        "#1": [(0.6, 0.4), (0.9, 0.4), (0.9, 0.8), (0.6, 0.8)],
        "slab": TRIANGLE,
        "mesh": _rotated_square((-1.3, 0.8), 0.3, 0.4),
        "cone": [
            (1.2 - CONE_WIDE, 0.9),
            (1.2 + CONE_WIDE, 0.9),
            (1.2 + CONE_NARROW, 1.9),
            (1.2 - CONE_NARROW, 1.9),
        ],
    }
    for name, corners in expected.items():
        points = found[name]
        assert np.max(_polygon_distance(points, corners)) < 1.5 * STEP, name
        # and the outline goes all the way round
        assert np.max(_nearest(corners, points)) < 2 * STEP, name
    radius = np.linalg.norm(found["ball"], axis=1)
    assert np.max(np.abs(radius - 0.5)) < STEP
    # the sheet normal to y cuts the plane z = 0 in a segment at y = -1.5, x from 0.1 to 0.7
    sheet = found["sheet"]
    np.testing.assert_allclose(sheet[:, 1], -1.5)
    assert abs(sheet[:, 0].min() - 0.1) < STEP and abs(sheet[:, 0].max() - 0.7) < STEP


def _nearest(corners, points):
    """How far each corner is from the outline's points."""
    c = np.asarray(corners, float)
    return np.min(np.linalg.norm(c[:, None, :] - points[None, :, :], axis=2), axis=1)


def test_outlines_follow_the_plane(outline_spec):
    # Above the pad, the slab and the mesh, only what reaches z = 0.35 remains.
    assert set(_outlines(outline_spec, at=0.35)) == {"ball", "cone"}
    # A plane across the cone's axis: its section there is a circle of the radius at that y.
    cone = _outlines(outline_spec, axis="y", at=1.2)["cone"]
    r = np.hypot(cone[:, 0] - 1.2, cone[:, 1])
    assert np.max(np.abs(r - (0.4 + 0.2 * math.tan(0.3)))) < STEP
    # The sheet shows in a plane normal to it only when the plane is within reach.
    at_sheet = viewing.structure_outlines(
        outline_spec, "y", -1.52, (-2, 2), (-1, 1), sheet_reach=0.05
    )
    assert [o.name for o in at_sheet] == ["sheet"]
    assert (
        viewing.structure_outlines(outline_spec, "y", -1.6, (-2, 2), (-1, 1), sheet_reach=0.05)
        == []
    )


def test_what_cannot_be_rebuilt_is_left_out(tmp_path):
    spec = tmp_path / "spec.json"
    ball = {"type": "Sphere", "x_cent": 0, "y_cent": 0, "z_cent": 0, "radius": 0.5}
    spec.write_text(
        '{"struct_list": [{"type": "Torus"}, {"type": "Box", "x_cent": 0}, '
        '{"type": "Sphere", "x_cent": "near", "y_cent": 0, "z_cent": 0, "radius": 1}, '
        f"{str(ball).replace(chr(39), chr(34))}]}}"
    )
    assert [o.index for o in viewing.structure_outlines(spec, "z", 0, (-1, 1), (-1, 1))] == [3]


def test_outline_of_a_group_a_clip_and_a_placement(tmp_path):
    d = oi.Medium(permittivity=2)
    sim = oi.Simulation(
        grid=oi.Grid.uniform((-2, -2, -1), (2, 2, 1), cells=10),
        frequencies=[2e14],
        structures=[
            oi.Structure(oi.Box((0, 0, 0), (1, 1, 1)) - oi.Box((0.5, 0.5, 0), (1, 1, 2)), d),
            oi.Structure(
                oi.GeometryGroup([oi.Sphere((-1.5, -1.5, 0), 0.3), oi.Sphere((1.5, 1.5, 0), 0.3)]),
                d,
            ),
            oi.Structure(
                oi.Box((0, 0, 0), (0.4, 0.4, 0.4)).scaled(2).translated((1.4, -1.4, 0)), d
            ),
        ],
    )
    found = _outlines(sim.write(tmp_path).spec)
    l_shape = [(-0.5, -0.5), (0.5, -0.5), (0.5, 0), (0, 0), (0, 0.5), (-0.5, 0.5)]
    assert np.max(_polygon_distance(found["#0"], l_shape)) < 1.5 * STEP
    centres = np.where(found["#1"][:, :1] < 0, -1.5, 1.5)
    assert np.max(np.abs(np.linalg.norm(found["#1"] - centres, axis=1) - 0.3)) < STEP
    square = [(1.0, -1.8), (1.8, -1.8), (1.8, -1.0), (1.0, -1.0)]
    assert np.max(_polygon_distance(found["#2"], square)) < 1.5 * STEP
    assert np.max(_nearest(square, found["#2"])) < 2 * STEP


# --- summary -------------------------------------------------------------------------------------


@pytest.fixture(scope="module")
def metal_run(tmp_path_factory):
    """A staircased PEC box of cells 2 … 5 per axis, a dielectric slab and a PMC block."""
    root = tmp_path_factory.mktemp("metals")
    sim = oi.Simulation(
        grid=oi.Grid.uniform((0, 0, 0), (1, 1, 1), cells=10),
        frequencies=[2e14, 3e14],
        structures=[
            oi.Structure(oi.Box.from_bounds((0.2, 0.2, 0.2), (0.6, 0.6, 0.6)), oi.PEC()),
            oi.Structure(
                oi.Box.from_bounds((0.75, 0.1, 0.1), (0.95, 0.9, 0.9)), oi.Medium(permittivity=2.25)
            ),
            oi.Structure(oi.Box.from_bounds((0.0, 0.7, 0.7), (0.1, 1.0, 1.0)), oi.PMC()),
        ],
        subpixel=oi.SubpixelMethods(pec="Staircasing", pmc="Staircasing"),
        subdomains=oi.Subdomains({"low": [0, 10, 0, 10, 0, 4], "high": [0, 10, 0, 10, 4, 10]}),
    )
    files = sim.write(root)
    return files, orvane_extras.run(*files, root / "out.h5")


def _direct(out, name):
    with h5py.File(out) as f:
        eps, mu = f[name]["eps"][()], f[name]["mu"][()]
    identity = np.eye(3).reshape(9)
    changed = np.any(eps != identity, axis=(0, 4)) | np.any(mu != identity, axis=(0, 4))
    diag = [0, 4, 8]
    pec = np.any(eps[..., diag].real == -1e8, axis=(0, 4))
    pmc = np.any(mu[..., diag].real == -1e8, axis=(0, 4))
    return int(changed.sum()), int(pec.sum()), int(pmc.sum())


@pytest.mark.parametrize("block", [summary_module._BLOCK_VALUES, 90])
def test_summary_counts_cells_and_ranges_block_by_block(metal_run, monkeypatch, block):
    files, out = metal_run
    monkeypatch.setattr(summary_module, "_BLOCK_VALUES", block)  # 90: one x plane at a time
    rows = viewing.summary(out, files.hdf5)
    assert [r.name for r in rows] == ["high", "low"]
    high, low = rows
    assert (low.shape, low.cells, low.frequencies) == ((10, 10, 4), 400, 2)
    assert low.span == (0, 10, 0, 10, 0, 4)
    assert np.allclose(low.bounds, ((0, 1), (0, 1), (0, 0.4)))
    # Every cell with a corner in 2 … 6 per axis has an E component in the box except (6, 6, 6),
    # whose three components all start at the far corner: 5³ - 1.
    assert low.pec + high.pec == 124
    for r in rows:
        assert (r.non_vacuum, r.pec, r.mu_metal) == _direct(out, r.name)
        assert r.eps_range == {k: (1.0, 2.25) for k in ("xx", "yy", "zz")}
        assert r.mu_range == {k: (1.0, 1.0) for k in ("xx", "yy", "zz")}
    assert high.mu_metal > 0 and low.mu_metal == 0
    text = viewing.format_summary(rows)
    assert "low: 10 × 10 × 4 = 400 cells, 2 frequencies; x 0 … 1, y 0 … 1, z 0 … 0.4 µm" in text


def test_summary_without_the_grid_and_of_an_all_pec_range(tmp_path):
    sim = oi.Simulation(
        grid=oi.Grid.uniform((0, 0, 0), (1, 1, 1), cells=2),
        frequencies=[2e14],
        structures=[oi.Structure(oi.Box((0.5, 0.5, 0.5), (oi.inf, oi.inf, oi.inf)), oi.PEC())],
    )
    files = sim.write(tmp_path)
    (row,) = viewing.summary(orvane_extras.run(*files, tmp_path / "out.h5"))
    assert row.span is None and row.bounds is None
    assert (row.cells, row.non_vacuum, row.pec) == (8, 8, 8)
    assert row.eps_range == {"xx": None, "yy": None, "zz": None}
    assert "xx —" in viewing.format_summary([row])


def test_a_few_extreme_cells_do_not_take_the_colour_scale(split_run):
    """Beside a conformal PEC edge a handful of values reach several times any medium's ε; the
    scale leaves out the extreme 0.2 % at each end of a large slice, and only then."""
    from dataclasses import replace

    files, out = split_run
    base = viewing.take_slice(out, files.hdf5, component="xx", at=0.0)
    values = np.where(np.arange(60 * 60).reshape(60, 60) % 2 == 0, 1.0, BALL_EPS)
    values[0, :3] = 58.0  # three cells of 3600
    metal = np.zeros(values.shape, dtype=bool)
    assert viewing.colour_range(replace(base, values=values, metal=metal)) == (1.0, BALL_EPS)
    small = replace(base, values=values[:20, :20], metal=metal[:20, :20])
    assert viewing.colour_range(small) == (1.0, 58.0)
