"""Scheme 0 on a tessellated sphere: the normal probes allow one facet turn between the facets, so
far fewer cells are sampled, and the planar cuts that take their place stay close to the fully
sampled coefficients."""

import numpy as np

from support import meshes
from support.scenario import cube_spec, diagonal, dielectric, run_cube

CENTRE = (2.05, 1.97, 2.02)
RADIUS = 1.3
N = 40
EPS = 12.0


def test_scheme_0_of_a_faceted_sphere_stays_close_to_the_sampled_coefficients(tmp_path):
    triangles = meshes.geodesic_sphere(22, RADIUS, CENTRE)
    assert len(triangles) == 9680  # below the count from which mesh queries are slow
    mesh = {
        "type": "TriangleMesh",
        "vectors": np.asarray(triangles, dtype=float).tolist(),
        "mat_index": 0,
        "str_index": 0,
    }
    spec = cube_spec([mesh], [dielectric(EPS)], 4)
    planar, sampled = (
        diagonal(run_cube(tmp_path / str(s), spec, s, N)["all"][0]).real for s in (0, 2)
    )
    difference = np.abs(planar - sampled)
    # Planar cuts where the probes agree: most boundary cells differ a little, none by much.
    # The previous probe check, which sampled nearly every boundary cell, was within 0.51 at
    # most and 8e-4 on average of the same sampled values.
    assert np.count_nonzero(difference) > 1000
    assert difference.max() < 0.05 * (EPS - 1)
    assert difference.mean() < 2.5e-3
    # The filled volume is the sampled one to 1e-4.
    assert abs(planar.sum() - sampled.sum()) < 1e-4 * sampled.sum()
