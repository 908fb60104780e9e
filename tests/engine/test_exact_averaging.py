"""Averaging on the exact geometry ("averaging": {"geometry": "exact"}): every component whose
box a surface crosses is averaged, with the share of the whole box and, on one smooth interface,
the surface normal nearest the component, at edges and corners the normal averaged over the box.
Checked against the independent shares and normals of support.exact_shares."""

import math

import h5py
import numpy as np
import pytest

import orvane_extras
from orvane_extras import inputs as oi
from support import exact_shares as ex
from support import meshes
from support.effective_permittivity import effective_permittivity

EPS = 4.0


def run(
    tmp_path,
    geometry,
    n,
    averaging=None,
    periodic=(False, False, False),
    structures=(),
    split=None,
    threads=1,
    subpixel=None,
):
    """The permittivity tensors (n, n, n, 9) of one dielectric shape in vacuum (after the given
    structures), on n cells over the unit cube."""
    sim = oi.Simulation(
        grid=oi.Grid.uniform((0, 0, 0), (1, 1, 1), cells=n),
        frequencies=[2e14],
        structures=[*structures, oi.Structure(geometry, oi.Medium(permittivity=EPS))],
        averaging=averaging or oi.Averaging(),
        periodic=periodic,
        subdomains=split or oi.split(),
        subpixel=subpixel or oi.SubpixelMethods(),
    )
    files = sim.write(tmp_path)
    out = orvane_extras.run(*files, tmp_path / "out.h5", threads=threads)
    eps = np.zeros((n, n, n, 9), dtype=np.complex64)
    with h5py.File(files.hdf5) as table, h5py.File(out) as f:
        for name in f:
            x0, x1, y0, y1, z0, z1 = table["subdomains"][name]["span_inds"][()]
            eps[x0:x1, y0:y1, z0:z1] = f[name]["eps"][0]
    return eps


def reference(share, normal, j):
    arith = share * EPS + (1 - share)
    harm = 1 / (share / EPS + (1 - share))
    return normal[..., j] ** 2 * harm + (1 - normal[..., j] ** 2) * arith


def cut_components(shape, n, j):
    """Boxes, locations and exact shares of the E_j components whose box the surface cuts."""
    lo, hi = ex.component_boxes(j, n)
    share = shape.share(lo.reshape(-1, 3), hi.reshape(-1, 3)).reshape(lo.shape[:3])
    cut = (share > 1e-12) & (share < 1 - 1e-12)
    return lo[cut], hi[cut], 0.5 * (lo + hi)[cut], share[cut], cut


SPHERE = ((0.512, 0.473, 0.538), 0.3)


def test_a_sphere_is_averaged_to_a_hundred_thousandth_and_no_cut_box_is_left_out(tmp_path):
    n = 20
    eps = run(tmp_path, oi.Sphere(*SPHERE), n)
    shape = ex.Sphere(*SPHERE)
    errors, left_out, count = [], 0, 0
    for j in range(3):
        _, _, location, share, cut = cut_components(shape, n, j)
        got = eps[..., 4 * j].real[cut]
        errors.append(np.abs(got - reference(share, shape.normal(location), j)))
        # A component the engine did not average holds one medium's value exactly.
        pure = (np.abs(got - 1) < 1e-7) | (np.abs(got - EPS) < 1e-7)
        left_out += int((pure & (np.minimum(share, 1 - share) > 1e-6)).sum())
        count += int(cut.sum())
    errors = np.concatenate(errors)
    assert count > 1900  # the sphere cuts about 2 000 boxes at this resolution
    assert left_out == 0
    assert errors.mean() < 1e-4
    assert errors.max() < 0.01


def test_the_same_sphere_under_the_standard_averaging_misses_boxes_cut_between_points(tmp_path):
    # The comparison that motivates the mode: the standard estimate leaves hundreds out.
    n = 20
    eps = run(tmp_path, oi.Sphere(*SPHERE), n, oi.Averaging.standard())
    shape = ex.Sphere(*SPHERE)
    left_out = 0
    for j in range(3):
        _, _, _, share, cut = cut_components(shape, n, j)
        got = eps[..., 4 * j].real[cut]
        pure = (np.abs(got - 1) < 1e-7) | (np.abs(got - EPS) < 1e-7)
        left_out += int((pure & (np.minimum(share, 1 - share) > 1e-6)).sum())
    assert left_out > 300


def test_a_plane_at_any_orientation_gives_the_closed_form_share_and_normal(tmp_path):
    n = 12
    geometry, normal, offset = oblique_half_space()
    eps = run(tmp_path, geometry, n)
    count = 0
    for j in range(3):
        lo, hi = ex.component_boxes(j, n)
        share = ex.box_share_below(lo, hi, normal, offset)
        expected = reference(share, np.broadcast_to(normal, lo.shape), j)
        np.testing.assert_allclose(eps[..., 4 * j].real, expected, atol=2e-6, rtol=0)
        count += int(((share > 1e-9) & (share < 1 - 1e-9)).sum())
    assert count > 300


def oblique_half_space():
    """normal . p <= offset, as one face of a large rotated box."""
    normal = np.array([1.0, 2.0, 3.0]) / math.sqrt(14.0)
    offset = 0.4137
    u = np.cross(normal, [1.0, 0.0, 0.0])
    u /= np.linalg.norm(u)
    matrix = np.eye(4)
    matrix[:3, :3] = np.column_stack([normal, u, np.cross(normal, u)])
    matrix[:3, 3] = offset * normal
    half_space = oi.Box.from_bounds((-1000.0, -1000.0, -1000.0), (0.0, 1000.0, 1000.0))
    return half_space.transformed(matrix), normal, offset


def test_contour_path_takes_the_exact_share_of_the_component_edge(tmp_path):
    n = 12
    geometry, normal, offset = oblique_half_space()
    contour = oi.SubpixelMethods(dielectric="ContourPathAveraging")
    eps = run(tmp_path, geometry, n, subpixel=contour)
    h = 1.0 / n
    for j in range(3):
        lo, hi = ex.component_boxes(j, n)
        location = 0.5 * (lo + hi)
        inside = location @ normal <= offset
        box_share = ex.box_share_below(lo, hi, normal, offset)
        # The edge from lo to hi along j: the share below the plane, in closed form.
        start = location @ normal - 0.5 * h * normal[j]
        edge_share = np.clip((offset - start) / (h * normal[j]), 0.0, 1.0)
        # A is the medium at the location, B the other; F and G are B's shares.
        eps_a, eps_b = np.where(inside, EPS, 1.0), np.where(inside, 1.0, EPS)
        big_f = np.where(inside, 1 - box_share, box_share)
        big_g = np.where(inside, 1 - edge_share, edge_share)
        nj2 = normal[j] ** 2
        arith = big_f * eps_b + (1 - big_f) * eps_a
        w = big_g * nj2
        expected = ((1 - nj2) * arith + nj2 * eps_a) / eps_a / (w / eps_b + (1 - w) / eps_a)
        np.testing.assert_allclose(eps[..., 4 * j].real, expected, atol=3e-6, rtol=0)


def test_a_sheet_takes_the_exact_share_of_its_rectangle(tmp_path):
    # A sheet in the plane z = 0.5 whose in-plane edge runs obliquely: n . (x, y) <= c.
    n = 12
    angle = 0.37
    normal = np.array([math.cos(angle), math.sin(angle), 0.0])
    c = 0.5 * (normal[0] + normal[1]) + 0.013
    rectangle = (
        oi.Box.from_bounds((-500, -500, 0.5), (0.0, 500, 0.5))
        .rotated("z", angle)
        .translated(tuple(c * normal))
    )
    eps = run(tmp_path, oi.Sheet(rectangle, normal_axis="z"), n)
    k = n // 2  # the sheet's plane
    for j in range(2):
        lo, hi = ex.component_boxes(j, n)
        lo, hi = lo[:, :, k].copy(), hi[:, :, k].copy()
        lo[..., 2] = hi[..., 2] = 0.5
        share = ex.box_share_below(lo, hi, normal, c)
        expected = reference(share, np.broadcast_to(normal, lo.shape), j)
        np.testing.assert_allclose(eps[:, :, k, 4 * j].real, expected, atol=3e-6, rtol=0)
    # Away from the plane nothing changes.
    np.testing.assert_array_equal(eps[:, :, 0, [0, 4, 8]], 1.0)


CYLINDER = ((0.507, 0.488, 0.513), 0.27, 0.56)


@pytest.fixture(scope="module")
def cylinder_and_box(tmp_path_factory):
    root = tmp_path_factory.mktemp("edges")
    n = 20
    box_c, box_s = (0.503, 0.488, 0.517), (0.46, 0.38, 0.52)
    box_lo = np.subtract(box_c, np.divide(box_s, 2))
    box_hi = np.add(box_c, np.divide(box_s, 2))
    return n, {
        "cylinder": (
            run(root / "cylinder", oi.Cylinder(*CYLINDER), n),
            ex.Cylinder(*CYLINDER, axis=2),
        ),
        "box": (run(root / "box", oi.Box(box_c, box_s), n), ex.AxisBox(box_lo, box_hi)),
    }


def test_the_side_of_a_cylinder_is_one_smooth_interface(cylinder_and_box):
    n, scenes = cylinder_and_box
    eps, shape = scenes["cylinder"]
    centre, _, height = CYLINDER
    errors = []
    for j in range(3):
        lo, hi, location, share, cut = cut_components(shape, n, j)
        # the boxes that stay clear of the two caps' planes
        side = (lo[:, 2] > centre[2] - height / 2) & (hi[:, 2] < centre[2] + height / 2)
        got = eps[..., 4 * j].real[cut][side]
        errors.append(np.abs(got - reference(share[side], shape.normal(location[side]), j)))
    errors = np.concatenate(errors)
    assert len(errors) > 1000
    assert errors.mean() < 1e-4
    assert errors.max() < 0.01


@pytest.mark.parametrize("scene", ["cylinder", "box"])
def test_edges_and_corners_take_the_box_averaged_normal(cylinder_and_box, scene):
    n, scenes = cylinder_and_box
    eps, shape = scenes[scene]
    errors, far_from_both = [], 0
    for j in range(3):
        lo, hi, location, share, cut = cut_components(shape, n, j)
        got = eps[..., 4 * j].real[cut]
        averaged = np.abs(got - reference(share, ex.box_normal(shape, lo, hi), j))
        nearest = np.abs(got - reference(share, shape.normal(location), j))
        errors.append(averaged)
        far_from_both += int(((averaged > 0.2) & (nearest > 0.2)).sum())
    errors = np.concatenate(errors)
    assert far_from_both == 0
    assert errors.mean() < 0.01
    assert errors.max() < 0.1


def test_full_tensors_make_the_effective_permittivity_of_a_sphere_lattice_second_order(tmp_path):
    # A sphere of radius 0.3 in the periodic unit cell, eps 4: the limit of the static effective
    # permittivity as the grid refines, from the exact shares and normals (support's own
    # convergence study: 1.179859).
    limit = 1.179859
    n = 40
    sphere = oi.Sphere((0.5, 0.5, 0.5), 0.3)
    full = run(tmp_path / "full", sphere, n, oi.Averaging(tensor=True), periodic=(True,) * 3)
    diagonal = run(tmp_path / "diagonal", sphere, n, oi.Averaging(), periodic=(True,) * 3)
    off_diagonal = [1, 2, 3, 5, 6, 7]
    assert np.count_nonzero(full[..., off_diagonal]) > 1000
    assert np.count_nonzero(diagonal[..., off_diagonal]) == 0
    full_error = abs(effective_permittivity(full) - limit)
    diagonal_error = abs(effective_permittivity(diagonal) - limit)
    assert full_error < 1e-4
    assert diagonal_error > 10 * full_error


def test_a_fine_mesh_is_within_its_tessellation_of_the_analytic_sphere(tmp_path):
    n = 20
    triangles = meshes.geodesic_sphere(22, SPHERE[1], SPHERE[0])
    # How far the mesh lies inside the sphere: at most at the triangles' centres.
    centres = triangles.mean(axis=1)
    deviation = SPHERE[1] - np.linalg.norm(centres - SPHERE[0], axis=1).min()
    eps = run(tmp_path, oi.TriangleMesh(triangles), n)
    shape = ex.Sphere(*SPHERE)
    errors = []
    for j in range(3):
        _, _, location, share, cut = cut_components(shape, n, j)
        got = eps[..., 4 * j].real[cut]
        errors.append(np.abs(got - reference(share, shape.normal(location), j)))
    errors = np.concatenate(errors)
    # A surface moved by d inside a box of side h moves its share by about d / h, and the facets'
    # normals turn from the sphere's by a few degrees. Measured: mean 0.0049, largest 0.030.
    bound = (EPS - 1) * deviation * n
    assert errors.mean() < bound
    assert errors.max() < 3 * bound


def test_the_same_bytes_at_any_split_and_thread_count(tmp_path):
    # Two overlapping structures, one reaching into boxes between the other's stencil points.
    n = 16
    under = oi.Structure(oi.Box((0.4, 0.5, 0.45), (0.5, 0.6, 0.4)), oi.Medium(permittivity=2.0))
    sphere = oi.Sphere((0.61, 0.47, 0.52), 0.23)
    one = run(tmp_path / "one", sphere, n, structures=[under])
    for name, split, threads in (("split", oi.split(nx=2, ny=3), 1), ("threads", None, 4)):
        other = run(tmp_path / name, sphere, n, structures=[under], split=split, threads=threads)
        np.testing.assert_array_equal(other, one, err_msg=name)


def ellipsoid_normals(p, centre, axes):
    """Unit normals at the points of the ellipsoid nearest p (Newton on the Lagrange factor)."""
    q = p - centre
    t = np.zeros(len(q))
    for _ in range(60):
        x = q / (1 + t[:, None] / axes**2)
        g = np.sum((x / axes) ** 2, axis=1) - 1
        t -= g / np.sum(-2 * x**2 / (axes**2 * (axes**2 + t[:, None])), axis=1)
    n = q / (1 + t[:, None] / axes**2) / axes**2
    return n / np.linalg.norm(n, axis=1, keepdims=True)


def test_an_ellipsoid_takes_the_normal_of_its_nearest_point(tmp_path):
    # A sphere stretched along its axes: the box's share is the sphere's share of the box
    # shrunk by the same stretch, and the normal is that of the nearest ellipsoid point, not
    # of the stretched distance's level set through the component.
    n = 20
    centre, radius, stretch = np.array([0.512, 0.473, 0.538]), 0.25, np.array([1.3, 0.8, 1.0])
    matrix = np.eye(4)
    matrix[:3, :3] = np.diag(stretch)
    matrix[:3, 3] = centre - stretch * centre
    eps = run(tmp_path, oi.Sphere(tuple(centre), radius).transformed(matrix), n)
    sphere = ex.Sphere(tuple(centre), radius)
    errors = []
    for j in range(3):
        lo, hi = ex.component_boxes(j, n)
        shrunk_lo, shrunk_hi = centre + (lo - centre) / stretch, centre + (hi - centre) / stretch
        share = sphere.share(shrunk_lo.reshape(-1, 3), shrunk_hi.reshape(-1, 3))
        share = share.reshape(lo.shape[:3])
        cut = (share > 1e-12) & (share < 1 - 1e-12)
        normal = ellipsoid_normals(0.5 * (lo + hi)[cut], centre, radius * stretch)
        errors.append(np.abs(eps[..., 4 * j].real[cut] - reference(share[cut], normal, j)))
    errors = np.concatenate(errors)
    assert errors.mean() < 1e-4
    assert errors.max() < 0.01
