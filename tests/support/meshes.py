"""Triangle meshes of analytic shapes for the tests."""

import numpy as np


def geodesic_sphere(frequency: int, radius: float, centre) -> np.ndarray:
    """An icosahedron whose faces are cut into frequency^2 triangles, pushed out onto the sphere:
    20 * frequency^2 triangles. A point on an edge shared by two faces is the same sum of the same
    two terms in both, so neighbouring faces share their corners exactly."""
    p = (1 + 5**0.5) / 2
    v = np.array(
        [
            [-1, p, 0],
            [1, p, 0],
            [-1, -p, 0],
            [1, -p, 0],
            [0, -1, p],
            [0, 1, p],
            [0, -1, -p],
            [0, 1, -p],
            [p, 0, -1],
            [p, 0, 1],
            [-p, 0, -1],
            [-p, 0, 1],
        ],
        dtype=float,
    )
    faces = [
        (0, 11, 5),
        (0, 5, 1),
        (0, 1, 7),
        (0, 7, 10),
        (0, 10, 11),
        (1, 5, 9),
        (5, 11, 4),
        (11, 10, 2),
        (10, 7, 6),
        (7, 1, 8),
        (3, 9, 4),
        (3, 4, 2),
        (3, 2, 6),
        (3, 6, 8),
        (3, 8, 9),
        (4, 9, 5),
        (2, 4, 11),
        (6, 2, 10),
        (8, 6, 7),
        (9, 8, 1),
    ]
    n = frequency
    i, j = np.array([(i, j) for i in range(n + 1) for j in range(n + 1 - i)]).T
    index = {(a, b): k for k, (a, b) in enumerate(zip(i, j, strict=False))}
    up = [(index[a, b], index[a + 1, b], index[a, b + 1]) for a in range(n) for b in range(n - a)]
    down = [
        (index[a + 1, b], index[a + 1, b + 1], index[a, b + 1])
        for a in range(n)
        for b in range(n - a - 1)
    ]
    cells = np.array(up + down)
    out = []
    for a, b, c in faces:
        A, B, C = v[a], v[b], v[c]
        points = (A * (n - i - j)[:, None] + B * i[:, None] + C * j[:, None]) / n
        points = points / np.linalg.norm(points, axis=1)[:, None]
        out.append(points[cells])
    return np.concatenate(out) * radius + np.array(centre)
