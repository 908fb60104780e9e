"""The sample points of the four samplers against an independent pure-Python construction.

The C++ side is printed by the `sampler_points` executable of the test build. Its location comes
from ORVANE_SAMPLER_POINTS, by default build/skbuild/tests/sampler_points (where tools/build.sh
puts it).
"""

import math
import os
import pathlib
import subprocess

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
EXECUTABLE = pathlib.Path(
    os.environ.get("ORVANE_SAMPLER_POINTS", ROOT / "build" / "skbuild" / "tests" / "sampler_points")
)

POINT_COUNT = 30
PROBE_COUNT = 8
MARGIN = 2.0**-23
ROLES = {"volume": 3, "sheet": 2, "segment": 1, "face": 2}


class MT19937:
    """The 32-bit Mersenne Twister with init_genrand seeding and the standard tempering."""

    N, M = 624, 397

    def __init__(self, seed):
        self.seed(seed)

    def seed(self, s):
        mt = [s & 0xFFFFFFFF]
        for i in range(1, self.N):
            prev = mt[-1]
            mt.append((1812433253 * (prev ^ (prev >> 30)) + i) & 0xFFFFFFFF)
        self.mt, self.index = mt, self.N

    def _twist(self):
        mt = self.mt
        for i in range(self.N):
            y = (mt[i] & 0x80000000) | (mt[(i + 1) % self.N] & 0x7FFFFFFF)
            v = mt[(i + self.M) % self.N] ^ (y >> 1)
            if y & 1:
                v ^= 0x9908B0DF
            mt[i] = v
        self.index = 0

    def next(self):
        if self.index >= self.N:
            self._twist()
        y = self.mt[self.index]
        self.index += 1
        y ^= y >> 11
        y ^= (y << 7) & 0x9D2C5680
        y ^= (y << 15) & 0xEFC60000
        y ^= y >> 18
        return y


def uniform(engine):
    a = engine.next()
    b = engine.next()
    return (b * 2**21 + a // 2**11) * 2.0**-53


def uniform_in(lo, hi, engine):
    return (hi - lo) * uniform(engine) + lo


def reference_points(d):
    engine = MT19937(0)
    width = d + 1
    raw = [uniform(engine) for _ in range(POINT_COUNT * width)]
    points = []
    for k in range(POINT_COUNT):
        e = [-math.log(min(max(x, MARGIN), 1.0 - MARGIN)) for x in raw[k * width : (k + 1) * width]]
        s = 0.0
        for v in e:
            s += v
        points.append([v / s for v in e])
    return order(points, d)


def squared_distance(p, q):
    s = 0.0
    for a, b in zip(p, q, strict=False):
        s += (a - b) * (a - b)
    return s


def order(points, d):
    k_count = min(POINT_COUNT, PROBE_COUNT)
    if k_count == 0 or k_count >= len(points):
        return points
    centroid = [1.0 / (d + 1)] * (d + 1)
    distances = [squared_distance(p, centroid) for p in points]
    current = distances.index(min(distances))
    smallest = [float("inf")] * len(points)
    marked = [False] * len(points)
    out = []
    for _ in range(k_count):
        out.append(points[current])
        marked[current] = True
        best, best_i = -1.0, None
        for i, p in enumerate(points):
            if marked[i]:
                continue
            smallest[i] = min(smallest[i], squared_distance(p, points[current]))
            if smallest[i] > best:
                best, best_i = smallest[i], i
        current = best_i
    out.extend(p for i, p in enumerate(points) if not marked[i])
    return out


@pytest.fixture(scope="module")
def printed():
    if not EXECUTABLE.is_file():
        pytest.fail(
            f"sampler_points executable not found at {EXECUTABLE}; build with "
            "-DORVANE_BUILD_TESTS=ON and set ORVANE_SAMPLER_POINTS to its path"
        )
    text = subprocess.run([str(EXECUTABLE)], check=True, capture_output=True, text=True).stdout
    table = {}
    for line in text.splitlines():
        role, index, *values = line.split()
        table.setdefault(role, []).append((int(index), [float(v) for v in values]))
    return table


def test_reference_engine_matches_the_published_sequence():
    # The first outputs of init_genrand(5489), as every MT19937 implementation produces them.
    engine = MT19937(5489)
    assert [engine.next() for _ in range(3)] == [3499211612, 581869302, 3890346734]


@pytest.mark.parametrize("role", ROLES)
def test_points_equal_the_reference(printed, role):
    rows = printed[role]
    assert [i for i, _ in rows] == list(range(POINT_COUNT))
    expected = reference_points(ROLES[role])
    for (k, got), want in zip(rows, expected, strict=False):
        assert got == want, f"{role} point {k}"


def test_uniform_in_equals_the_reference(printed):
    engine = MT19937(0)
    expected = [uniform_in(-2.0, 3.0, engine) for _ in range(8)]
    assert [v[0] for _, v in printed["uniform"]] == expected
