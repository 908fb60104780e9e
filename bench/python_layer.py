"""Figures of the Python layer: how long the input check takes, what the safe runner adds to a
direct engine call, and how a run scales with worker processes and threads.

Run with the project's interpreter after `bash tools/build.sh`:

    .venv/bin/python bench/python_layer.py [--repeats N]

Every figure is the median of N runs (default 3), in seconds of wall time; the machine's core
count and load are printed first, since the scaling figures depend on them.
"""

from __future__ import annotations

import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time
from collections.abc import Callable
from pathlib import Path

import numpy as np

import orvane_extras
from orvane_extras import inputs as oi


def median_seconds(action: Callable[[], object], repeats: int) -> float:
    times = []
    for _ in range(repeats):
        start = time.perf_counter()
        action()
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def sphere_mesh(divisions: int) -> np.ndarray:
    """A closed mesh of a sphere: 2·divisions² quads of a latitude-longitude grid, as triangles."""
    theta = np.linspace(0, np.pi, divisions + 1)
    phi = np.linspace(0, 2 * np.pi, 2 * divisions + 1)
    t, p = np.meshgrid(theta, phi, indexing="ij")
    points = np.stack([np.sin(t) * np.cos(p), np.sin(t) * np.sin(p), np.cos(t)], axis=-1)
    points[0, :] = (0, 0, 1)
    points[-1, :] = (0, 0, -1)
    points[:, -1] = points[:, 0]
    triangles = []
    for i in range(divisions):
        for j in range(2 * divisions):
            a, b, c, d = points[i, j], points[i + 1, j], points[i + 1, j + 1], points[i, j + 1]
            if i > 0:
                triangles.append([a, b, d])
            if i < divisions - 1:
                triangles.append([b, c, d])
    return 0.8 * np.array(triangles) + 1.0


def device(cells: int, subdomains: int, mesh: np.ndarray | None = None) -> oi.Simulation:
    glass, silicon = oi.Medium(permittivity=2.1), oi.Medium(permittivity=12.1)
    structures = [
        oi.Structure(oi.Box.from_bounds((-oi.inf,) * 3, (oi.inf, oi.inf, 0.8)), glass),
        oi.Structure(oi.Sphere((1.0, 1.0, 1.1), 0.6), silicon),
    ]
    if mesh is not None:
        structures.append(oi.Structure(oi.TriangleMesh(mesh), silicon))
    return oi.Simulation(
        grid=oi.Grid.uniform((0, 0, 0), (2, 2, 2), cells=cells),
        frequencies=[2e14],
        structures=structures,
        subdomains=oi.split(nz=subdomains),
        # the standard averaging, so that the figures compare with those of earlier builds
        averaging=oi.Averaging.standard(),
    )


def direct_call(files: oi.InputFiles, out: Path) -> None:
    code = (
        "import sys; from orvane_extras._isolated_extension import _gencoeffs; "
        "_gencoeffs(*sys.argv[1:5], 1)"
    )
    subprocess.run([sys.executable, "-c", code, *map(str, files), str(out)], check=True)


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--repeats", type=int, default=3)
    args = parser.parse_args()
    n = args.repeats
    cores = os.process_cpu_count() or 1
    print(f"cores {cores}, load average {os.getloadavg()[0]:.2f}, median of {n} runs")

    with tempfile.TemporaryDirectory() as scratch:
        root = Path(scratch)
        mesh = sphere_mesh(160)
        files = device(20, 1, mesh).write(root / "mesh")
        t = median_seconds(lambda: orvane_extras.check(*files), n)
        print(f"check, a spec with a mesh of {len(mesh)} triangles: {t:.2f} s")

        files = device(8, 1).write(root / "small")
        out = root / "small" / "out.h5"
        direct = median_seconds(lambda: direct_call(files, out), n)
        safe = median_seconds(lambda: orvane_extras.run(*files, out), n)
        unchecked = median_seconds(lambda: orvane_extras.run(*files, out, check=False), n)
        print(
            f"a run of 8^3 cells: direct child {direct:.3f} s, run {safe:.3f} s, "
            f"run without the check {unchecked:.3f} s"
        )

        files = device(112, 8).write(root / "large")
        out = root / "large" / "out.h5"
        base = median_seconds(lambda: orvane_extras.run(*files, out), n)
        print(f"112^3 cells in 8 subdomains, workers 1 threads 1: {base:.2f} s")
        for workers, threads in ((2, 1), (4, 1), (1, 2), (1, 4), (2, 2)):
            if workers * threads > cores:
                continue
            t = median_seconds(
                lambda w=workers, k=threads: orvane_extras.run(*files, out, workers=w, threads=k),
                n,
            )
            print(f"  workers {workers} threads {threads}: {t:.2f} s, {base / t:.2f}x")
    return 0


if __name__ == "__main__":
    sys.exit(main())
