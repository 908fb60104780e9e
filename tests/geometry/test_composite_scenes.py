"""Cylinders, cones, boolean combinations and groups in whole runs."""

import math
import time

import numpy as np
import pytest

from support.scenario import (
    DRUDE,
    LOAD_ERROR,
    RUN_ERROR,
    VOLUMETRIC,
    Scenario,
    base_spec,
    box,
    cube_spec,
    diagonal,
    dielectric,
    drude_shares,
    read_output,
    run_cube,
)

LINEAR = VOLUMETRIC


def cylinder(center, radius, height, axis="z", angle=0.0, plane="bottom", **extra):
    s = {
        "type": "Cylinder",
        "axis": axis,
        "x_cent": center[0],
        "y_cent": center[1],
        "z_cent": center[2],
        "radius": radius,
        "height": height,
        "sidewall_angle": angle,
        "reference_plane": plane,
    }
    s.update(extra)
    return s


def clip(operation, a, b, **extra):
    s = {"type": "ClipOperation", "operation": operation, "operand_a": a, "operand_b": b}
    s.update(extra)
    return s


def group(children, **extra):
    s = {"type": "GeometryGroup", "geometries": children}
    s.update(extra)
    return s


def structure(geometry, mat_index=0, str_index=0, name="s"):
    return dict(geometry, mat_index=mat_index, str_index=str_index, name=name)


def run(path, structures, media, n, size, scheme=1, methods=None):
    """Runs one subdomain over the cube [0, size]^3 with n cells per axis; returns eps."""
    return run_cube(path, cube_spec(structures, media, size, methods), scheme, n)["all"][0][0]


shares = drude_shares


@pytest.mark.parametrize("scheme", [0, 1, 2])
def test_union_and_group_of_two_boxes_agree(tmp_path, scheme):
    a = {k: v for k, v in box((1.3, 1.4, 1.5), (1.2, 1.0, 1.6), 0).items() if "index" not in k}
    b = {k: v for k, v in box((1.9, 1.6, 1.2), (1.0, 1.5, 0.9), 0).items() if "index" not in k}
    media = [dielectric(3.0)]
    union = run(tmp_path / "union", [structure(clip("union", a, b))], media, 12, 3, scheme)
    # Where both are equally near, a union takes its second operand and a group its first child.
    grouped = run(tmp_path / "group", [structure(group([b, a]))], media, 12, 3, scheme)
    np.testing.assert_array_equal(union, grouped)
    assert np.any(diagonal(union).real > 1.5)  # the scene is not empty


# Tensor index (row, column) of components a, b in the 9 stored values.
def component(a, b):
    return 3 * a + b


@pytest.mark.parametrize("scheme", [0, 1, 2])
def test_a_cylinder_along_each_axis_gives_the_same_coefficients(tmp_path, scheme):
    n, size = 12, 3.0
    media = [dielectric(3.0)]
    c = (1.5, 1.5, 1.5)
    eps = {
        axis: run(
            tmp_path / axis, [structure(cylinder(c, 0.8, 1.7, axis=axis))], media, n, size, scheme
        )
        for axis in "xyz"
    }
    # The cylinder along x at (x, y, z) is the one along z at (y, z, x), and along y at (x, z, y):
    # perm[a] is the axis of the z cylinder that world axis a corresponds to, for cell indices and
    # tensor components alike.
    perms = {"x": (2, 0, 1), "y": (0, 2, 1)}
    reference = eps["z"]
    for axis, p in perms.items():
        moved = np.transpose(reference, axes=(*p, 3))
        expected = np.empty_like(moved)
        for r in range(3):
            for s in range(3):
                expected[..., component(r, s)] = moved[..., component(p[r], p[s])]
        np.testing.assert_array_equal(eps[axis], expected, err_msg=axis)
    assert np.any(diagonal(reference).real > 2)


RING = (0.6, 0.35, 1.2)  # outer radius, inner radius, height


def ring_at(c):
    outer, inner, height = RING
    return clip("difference", cylinder(c, outer, height), cylinder(c, inner, height + 0.5))


# The radius shrinks by half the height climbed: the apex, 1.4 above the base, ends the cone
# before its full height.
CONE = dict(radius=0.7, height=1.6, angle=math.atan(0.5))


@pytest.fixture(scope="module")
def shape_runs(tmp_path_factory):
    root = tmp_path_factory.mktemp("shapes")
    c = (1.02, 0.98, 1.01)
    shapes = {
        "ring": ring_at(c),
        "cone": cylinder(c, CONE["radius"], CONE["height"], angle=CONE["angle"]),
    }
    return {
        (name, scheme): run(
            root / f"{name}{scheme}", [structure(g)], [DRUDE], 20, 2, scheme, LINEAR
        )
        for name, g in shapes.items()
        for scheme in (0, 1, 2)
    }


@pytest.mark.parametrize("name", ["ring", "cone"])
def test_ring_and_cone_under_every_scheme(shape_runs, name):
    f = {s: shares(shape_runs[name, s]) for s in (0, 1, 2)}
    for s in (0, 1, 2):
        assert np.all((f[s] > -1e-6) & (f[s] < 1 + 1e-6)), s
        assert np.any(f[s] > 1 - 1e-6), s  # cells well inside
        assert np.any((f[s] > 0.05) & (f[s] < 0.95)), s  # cells cut by the surface
    # Cells no scheme finds cut agree exactly; every total is near the solid's volume.
    plain = [(f[s] < 1e-9) | (f[s] > 1 - 1e-9) for s in (0, 1, 2)]
    both = plain[0] & plain[1] & plain[2]
    np.testing.assert_array_equal(f[0][both], f[1][both])
    np.testing.assert_array_equal(f[0][both], f[2][both])
    for s in (0, 1, 2):
        for j in range(3):
            total = f[s][..., j].sum() * (2 / 20) ** 3
            assert total == pytest.approx(analytic_volume(name), rel=0.03), (s, j)


def analytic_volume(name):
    if name == "ring":
        outer, inner, height = RING
        return math.pi * (outer**2 - inner**2) * height
    r = CONE["radius"]
    return math.pi * r * r * (r / math.tan(CONE["angle"])) / 3


# Measured under scheme 1, Ex: the ring is 1.1e-3 above its volume, the cone 2.9e-3 below (its
# apex is a point no planar cut follows), the cylinder 1.1e-4 below.
@pytest.mark.parametrize("name, rel", [("ring", 2e-3), ("cone", 5e-3)])
def test_averaged_shares_add_up_to_the_volume(shape_runs, name, rel):
    h = 2 / 20
    f = shares(shape_runs[name, 1])[..., 0]  # the Ex components
    assert f.sum() * h**3 == pytest.approx(analytic_volume(name), rel=rel)


def test_averaged_shares_add_up_to_the_cylinder_volume(tmp_path):
    r, height = 0.6, 1.2
    eps = run(
        tmp_path, [structure(cylinder((1.02, 0.98, 1.01), r, height))], [DRUDE], 20, 2, 1, LINEAR
    )
    f = shares(eps)[..., 0]
    assert f.sum() * (2 / 20) ** 3 == pytest.approx(math.pi * r * r * height, rel=2e-3)


# --- nesting ---------------------------------------------------------------------------------


def nested(levels, kinds):
    """`levels` objects around a box, taking the kinds in turn from the inside out."""
    g = {k: v for k, v in box((1.5, 1.5, 1.5), (2.9, 2.9, 2.9), 0).items() if "index" not in k}
    small = {k: v for k, v in box((1.5, 1.5, 1.5), (0.5, 0.5, 0.5), 0).items() if "index" not in k}
    identity = [[1, 0, 0, 0], [0, 1, 0, 0], [0, 0, 1, 0], [0, 0, 0, 1]]
    for k in range(levels):
        kind = kinds[k % len(kinds)]
        if kind == "Transformed":
            g = {"type": "Transformed", "transform": identity, "geometry": g}
        elif kind == "ClipOperation":
            g = clip("union", small, g)
        else:
            g = group([small, g])
    return g


NESTINGS = {
    "transforms": ["Transformed"],
    "mixed": ["Transformed", "ClipOperation", "GeometryGroup"],
}


@pytest.mark.parametrize("kinds", NESTINGS)
@pytest.mark.parametrize("levels, loads", [(1000, True), (1001, False)])
def test_nesting_is_bounded(tmp_path, kinds, levels, loads):
    spec = base_spec()
    spec["medium_list"] = [dielectric(2.0)]
    geometry = nested(levels, NESTINGS[kinds])
    spec["struct_list"] = [structure(geometry, name="deep", str_index=4)]
    s = Scenario(tmp_path)
    s.prepare(spec=spec)
    result = s.run(1)
    if loads:
        assert result.returncode == 0, result.stderr[-500:]
        eps = read_output(s.out)["d0"][0][0]
        assert diagonal(eps)[1, 1, 1].real == pytest.approx([2, 2, 2])  # the box is there
        return
    assert result.returncode == 7
    assert result.stdout == "RuntimeError: " + RUN_ERROR
    assert result.stderr == (
        "Error: geometry nested more than 1000 levels deep.\n"
        f"Error loading structure index 4 (name='deep', type='{geometry['type']}'): "
        "unsupported or malformed geometry; rejecting simulation.\n" + LOAD_ERROR
    )


# --- groups whose children a spatial index cannot tell apart by position -----------------------


def sphere_of(radius):
    return {"type": "Sphere", "x_cent": 1.5, "y_cent": 1.4, "z_cent": 1.6, "radius": radius}


CROWDS = {
    # 10^5 copies answer as two do: the first child's answer, ambiguous (another is as near).
    "identical spheres": ([sphere_of(0.9)] * 100_000, [sphere_of(0.9)] * 2),
    # Nested, in no order of size: the largest answers, and the next is farther than the
    # tolerance, as for the smallest and the largest alone.
    "nested spheres": (
        [sphere_of(0.3 + 0.6 * ((k * 7919) % 100_000) / 99_999) for k in range(100_000)],
        [sphere_of(0.3), sphere_of(0.9)],
    ),
}


@pytest.mark.parametrize("name", CROWDS)
def test_a_group_of_identical_or_nested_children_loads_and_runs_quickly(tmp_path, name):
    """Their boxes share one centre, so the group's index splits them by size (nested) or keeps
    one of each set of exact duplicates: a whole run takes about as long as for two children, and
    gives what the two give, which the group answers child by child."""
    crowd, few = CROWDS[name]
    media = [dielectric(3.0)]
    reference = run(tmp_path / "few", [structure(group(few))], media, 6, 3)
    start = time.monotonic()
    out = run(tmp_path / "crowd", [structure(group(crowd))], media, 6, 3)
    assert time.monotonic() - start < 5
    np.testing.assert_array_equal(out, reference)
    assert np.any(diagonal(out).real > 2)  # the spheres are there
