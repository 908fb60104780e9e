"""The exact shares checked against each other: tilings that must add up to the analytic volume,
face shares against the derivative of the volume share, half-spaces against polyhedron clipping
and Monte Carlo, and the normals on cases whose answer is known."""

import math

import numpy as np
import pytest

from orvane_extras.inputs.transforms import rotation
from support.exact_shares import (
    AxisBox,
    Cylinder,
    HalfSpace,
    RectilinearSlab,
    Sphere,
    TiltedCylinder,
    TransformedBox,
    box_normal,
    box_share_below,
    clip_box,
    stencil_points,
    yee_boxes,
)

ROTATION = np.asarray(rotation([1.0, 0.7, 0.3], 0.61, (0.5, 0.5, 0.5)))
L_SHAPE = [(0.2, 0.2), (0.8, 0.2), (0.8, 0.45), (0.45, 0.45), (0.45, 0.8), (0.2, 0.8)]


def frustum(c):
    h = c.t_hi - c.t_lo
    return math.pi * h * (c.r_lo**2 + c.r_lo * c.r_hi + c.r_hi**2) / 3


TILTED = TiltedCylinder([0.51, 0.47, 0.52], [1.0, 0.6, 0.3], 0.25, 0.5)

SHAPES = {
    "sphere": (Sphere([0.512, 0.473, 0.538], 0.3), 4 / 3 * math.pi * 0.3**3),
    "cylinder x": (Cylinder([0.51, 0.47, 0.52], 0.3, 0.53, axis=0), math.pi * 0.09 * 0.53),
    "cylinder z": (Cylinder([0.51, 0.47, 0.52], 0.27, 0.61, axis=2), math.pi * 0.27**2 * 0.61),
    "cone y": (Cylinder([0.51, 0.47, 0.52], 0.3, 0.5, axis=1, sidewall_angle=0.4), None),
    "cone z, top": (
        Cylinder([0.5, 0.47, 0.52], 0.1, 0.5, sidewall_angle=-0.35, reference_plane="top"),
        None,
    ),
    "cone to its apex": (
        Cylinder([0.5, 0.47, 0.52], 0.2, 0.6, axis=0, sidewall_angle=0.7, reference_plane="middle"),
        None,
    ),
    "tilted cylinder": (TILTED, math.pi * 0.25**2 * 0.5),
    "box": (AxisBox([0.23, 0.31, 0.27], [0.71, 0.64, 0.83]), 0.48 * 0.33 * 0.56),
    "rotated box": (TransformedBox([0.5, 0.5, 0.5], [0.4, 0.3, 0.5], ROTATION), 0.06),
    "L slab": (RectilinearSlab(L_SHAPE, 0.33, 0.71), (0.6 * 0.25 + 0.25 * 0.35) * 0.38),
}


def volume_of(name):
    shape, volume = SHAPES[name]
    return frustum(shape) if volume is None else volume


def graded(n, lo=-0.1, hi=1.1):
    """Boundaries over [lo, hi] with uneven steps, so that no tiling is symmetric."""
    t = np.linspace(0, 1, n + 1)
    return lo + (hi - lo) * (t + 0.03 * np.sin(2 * math.pi * t))


@pytest.mark.parametrize("name", SHAPES)
def test_shares_over_a_tiling_add_up_to_the_volume(name):
    shape, _ = SHAPES[name]
    n = {"rotated box": 8, "tilted cylinder": 6}.get(name, 13)
    for j in range(3):
        lo, hi = yee_boxes([graded(n), graded(n + 1), graded(n + 2)], j)
        share = shape.share(lo, hi)
        assert np.all((share >= 0) & (share <= 1))
        total = (share * np.prod(hi - lo, axis=-1)).sum()
        assert total == pytest.approx(volume_of(name), rel=1e-12, abs=1e-14)


def cut_boxes(shape, count, size=0.09, seed=3):
    """Random boxes of about `size` whose share lies strictly between 0 and 1."""
    rng = np.random.default_rng(seed)
    lo = rng.uniform(0.05, 0.85, (max(4000, 20 * count), 3))
    hi = lo + rng.uniform(0.5, 1.0, lo.shape) * size
    corners = np.stack([np.where(np.array(c), hi, lo) for c in np.ndindex(2, 2, 2)], axis=1)
    seen = shape.contains(corners)
    near = np.flatnonzero(seen.any(axis=1) & ~seen.all(axis=1))[: 3 * count]
    lo, hi = lo[near], hi[near]
    share = shape.share(lo, hi)
    keep = np.flatnonzero((share > 1e-3) & (share < 1 - 1e-3))[:count]
    assert len(keep) == count
    return lo[keep], hi[keep]


@pytest.mark.parametrize("name", [n for n in SHAPES if n not in ("box", "L slab")])
def test_face_shares_are_the_derivative_of_the_volume_share(name):
    # Moving one face of the box out by dq adds (face share x face area) dq of inside volume.
    shape, _ = SHAPES[name]
    lo, hi = cut_boxes(shape, 15 if name == "rotated box" else 60)
    faces = shape.face_shares(lo, hi)
    # central differences: O(dq^2), larger where a face nearly touches a curved side
    dq = 1e-8
    for a in range(3):
        area = np.prod(np.delete(hi - lo, a, axis=-1), axis=-1)
        for side in (0, 1):
            moved = []
            for step in (-dq, dq):
                l2, h2 = lo.copy(), hi.copy()
                (l2 if side == 0 else h2)[:, a] += step
                moved.append(shape.share(l2, h2) * np.prod(h2 - l2, axis=-1))
            derivative = (moved[1] - moved[0]) / (2 * dq) * (-1 if side == 0 else 1)
            np.testing.assert_allclose(faces[:, 2 * a + side], derivative / area, atol=1e-7)


@pytest.mark.parametrize("name", ["sphere", "cone y", "cone to its apex", "cylinder z"])
def test_quadrature_agrees_with_twice_the_nodes(name):
    shape, _ = SHAPES[name]
    lo, hi = cut_boxes(shape, 100, size=0.05)
    np.testing.assert_allclose(shape.share(lo, hi), shape.share(lo, hi, nodes=48), atol=1e-13)


def test_sphere_shares_match_a_fine_midpoint_rule():
    shape, _ = SHAPES["sphere"]
    lo, hi = cut_boxes(shape, 4)
    m = 160
    t = (np.arange(m) + 0.5) / m
    for box_lo, box_hi in zip(lo, hi, strict=True):
        axes = [box_lo[a] + t * (box_hi[a] - box_lo[a]) for a in range(3)]
        points = np.stack(np.meshgrid(*axes, indexing="ij"), axis=-1)
        brute = shape.contains(points).mean()
        assert shape.share(box_lo, box_hi) == pytest.approx(brute, abs=2e-4)


def test_cylinders_and_cones_reduce_to_boxes_and_to_each_other():
    lo, hi = np.array([0.45, 0.4, 0.1]), np.array([0.55, 0.5, 0.3])
    wide = Cylinder([0.5, 0.45, 0.4], 0.2, 0.4, axis=2)  # holds the box's section
    assert wide.share(lo, hi) == pytest.approx(0.5, abs=1e-14)
    np.testing.assert_allclose(
        wide.face_shares(lo, hi), AxisBox([0, 0, 0.2], [1, 1, 0.6]).face_shares(lo, hi), atol=1e-14
    )
    cylinder, _ = SHAPES["cylinder z"]
    flat_cone = Cylinder([0.51, 0.47, 0.52], 0.27, 0.61, axis=2, sidewall_angle=1e-300)
    lo, hi = cut_boxes(cylinder, 50)
    np.testing.assert_allclose(flat_cone.share(lo, hi), cylinder.share(lo, hi), atol=1e-14)


def test_a_tilted_cylinder_matches_twice_the_nodes_and_the_axis_aligned_ones():
    cut_lo, cut_hi = cut_boxes(TILTED, 30)
    np.testing.assert_allclose(
        TILTED.share(cut_lo, cut_hi), TILTED.share(cut_lo, cut_hi, nodes=48), atol=1e-13
    )
    for axis in range(3):
        aligned = Cylinder([0.51, 0.47, 0.52], 0.25, 0.5, axis=axis)
        lo, hi = cut_boxes(aligned, 30)
        along = TiltedCylinder([0.51, 0.47, 0.52], np.eye(3)[axis], 0.25, 0.5)
        np.testing.assert_allclose(along.share(lo, hi), aligned.share(lo, hi), atol=1e-13)
        np.testing.assert_allclose(
            along.face_shares(lo, hi), aligned.face_shares(lo, hi), atol=1e-13
        )


# --- half-spaces ---------------------------------------------------------------------------------

NORMALS = [
    (1.0, 0.0, 0.0),
    (0.0, -1.0, 1.0),
    (1.0, 2.0, 3.0),
    (-0.3, 0.8, -0.5),
    (1.0, 1e-12, 0.0),
    (1.0, 3e-9, -1e-7),
    (1e-6, 1.0, 1e-10),
]


@pytest.mark.parametrize("normal", NORMALS)
def test_half_space_shares_match_polyhedron_clipping(normal):
    n = np.array(normal) / np.linalg.norm(normal)
    rng = np.random.default_rng(5)
    lo = rng.uniform(0, 1, (40, 3))
    hi = lo + rng.uniform(0.02, 0.2, lo.shape)
    offset = (0.5 * (lo + hi)) @ n + rng.uniform(-0.1, 0.1, 40)
    share = box_share_below(lo, hi, n, offset)
    for i in range(len(lo)):
        volume, faces = clip_box(lo[i], hi[i], [(n, offset[i])])
        assert share[i] == pytest.approx(volume / np.prod(hi[i] - lo[i]), abs=1e-13)
        face_share = HalfSpace(n, offset[i]).face_shares(lo[i], hi[i])
        area = np.repeat(np.prod(hi[i] - lo[i]) / (hi[i] - lo[i]), 2)
        np.testing.assert_allclose(face_share, faces / area, atol=1e-13)


def test_half_space_shares_match_monte_carlo():
    rng = np.random.default_rng(7)
    samples = 200_000
    for _ in range(8):
        n = rng.normal(size=3)
        n /= np.linalg.norm(n)
        lo = rng.uniform(0, 1, 3)
        hi = lo + rng.uniform(0.05, 0.3, 3)
        offset = (0.5 * (lo + hi)) @ n + rng.uniform(-0.1, 0.1)
        points = rng.uniform(lo, hi, (samples, 3))
        estimate = np.mean(points @ n <= offset)
        sigma = math.sqrt(max(estimate * (1 - estimate), 1e-6) / samples)
        assert HalfSpace(n, offset).share(lo, hi) == pytest.approx(estimate, abs=5 * sigma)


def test_the_box_averaged_normal_of_a_plane_is_its_normal():
    rng = np.random.default_rng(9)
    for normal in [*NORMALS, *rng.normal(size=(10, 3))]:
        n = np.array(normal) / np.linalg.norm(normal)
        lo = rng.uniform(0, 1, (30, 3))
        hi = lo + rng.uniform(0.02, 0.2, lo.shape)
        centre = 0.5 * (lo + hi)
        offset = centre @ n + rng.uniform(-0.2, 0.2, 30) * (np.abs(hi - lo) @ np.abs(n))
        for i in range(30):
            np.testing.assert_allclose(
                box_normal(HalfSpace(n, offset[i]), lo[i], hi[i]), n, atol=1e-12
            )


# --- normals -------------------------------------------------------------------------------------


def unit(*v):
    return np.array(v) / np.linalg.norm(v)


cone, _ = SHAPES["cone y"]  # centre y 0.47, from y 0.22 to 0.72, shrinking by tan 0.4 along +y
NORMAL_CASES = [
    (SHAPES["sphere"][0], [0.9, 0.1, 0.2], unit(0.9 - 0.512, 0.1 - 0.473, 0.2 - 0.538)),
    (SHAPES["cylinder z"][0], [0.51, 0.5, 0.52], unit(0, 1, 0)),  # inside, nearest the side
    (SHAPES["cylinder z"][0], [0.6, 0.47, 0.8], unit(0, 0, 1)),  # inside, nearest the top
    (SHAPES["cylinder z"][0], [0.51 + 0.37, 0.47, 0.52 - 0.305 - 0.1], unit(1, 0, -1)),  # rim
    (cone, [0.51, 0.47, 0.52 + cone.radius(0.47) + 0.01], unit(0, math.sin(0.4), math.cos(0.4))),
    (cone, [0.51, 0.2, 0.6], unit(0, -1, 0)),
    (TILTED, TILTED.c + 0.2 * unit(1, 0.6, 0.3), unit(1, 0.6, 0.3)),  # inside, by the top
    (SHAPES["box"][0], [0.25, 0.5, 0.5], unit(-1, 0, 0)),
    (SHAPES["box"][0], [0.81, 0.74, 0.5], unit(1, 1, 0)),
    (SHAPES["rotated box"][0], ROTATION[:3, :3] @ [0.19, 0, 0] + 0.5, ROTATION[:3, 0]),
    (SHAPES["L slab"][0], [0.5, 0.46, 0.5], unit(0, 1, 0)),  # outside, above the short arm
    (SHAPES["L slab"][0], [0.44, 0.435, 0.5], unit(0.01, 0.015, 0)),  # inside, by the notch
    (SHAPES["L slab"][0], [0.3, 0.3, 0.34], unit(0, 0, -1)),
]


@pytest.mark.parametrize("shape, point, expected", NORMAL_CASES)
def test_nearest_surface_normals(shape, point, expected):
    got = shape.normal(np.array([point]))[0]
    np.testing.assert_allclose(got, expected, atol=1e-12)


def test_stencil_points_are_the_location_edge_ends_corners_and_side_midpoints():
    points = stencil_points(np.array([1.0, 2.0, 3.0]), 1, 0.2)
    assert points.shape == (11, 3)
    offsets = np.round((points - [1.0, 2.0, 3.0]) / 0.1).astype(int)
    assert sorted(map(tuple, offsets)) == sorted(
        [(0, 0, 0), (0, -1, 0), (0, 1, 0)]
        + [(a, 0, c) for a in (-1, 1) for c in (-1, 1)]
        + [(a, 0, 0) for a in (-1, 1)]
        + [(0, 0, c) for c in (-1, 1)]
    )
