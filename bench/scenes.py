"""Whole-call figures of the engine on scenes made with the builder.

Run with the project's interpreter after `bash tools/build.sh`:

    .venv/bin/python bench/scenes.py [--quick | --full] [--threads 1,4,8] [--repeats N]
        [--scene NAME] [--schemes 0,1,2] [--json PATH] [--update-checksums]

Every scene is built with `orvane_extras.inputs` under the standard averaging. Each call runs in a
fresh child process (bench/scene_child.py), after a call on a small warm-up scene in the same
process, so that the peak memory is the call's own data (not the library code a first call maps).
Per scene, scheme and thread count the script prints the cells, the whole-call seconds (median of
the repeats), cells per second, the share of each stage (from the engine's stage times, "-" when
the engine does not write them), the peak memory growth, the call's time over the I/O floor (h5py
writing datasets like the output into a fresh file), the peak over one subdomain's output
and the speed-up over one thread. Each output is hashed and compared with the accepted values
in bench/scene_checksums.txt (keyed by scene, grid and scheme; every thread count and repeat must
give the same bytes); a mismatch makes the script exit 1 after printing every row
(`--update-checksums` accepts the outputs instead).

`--quick` (the default) scales the scenes down for a routine check of a few minutes (the group of
cylinders under scheme 0 gets a still smaller grid, since that scheme is slow there); `--full`
runs the full sizes, several times longer. `--scene` keeps the scenes whose name holds
the text, `--schemes` the schemes given; `--json PATH` writes one JSON object per row.
"""

from __future__ import annotations

import argparse
import json
import os
import signal
import statistics
import subprocess
import sys
import tempfile
from collections.abc import Callable, Iterable, Sequence
from dataclasses import dataclass
from pathlib import Path
from typing import Any

import numpy as np
from numpy.typing import NDArray

from orvane_extras import inputs as oi

HERE = Path(__file__).resolve().parent
CHILD = HERE / "scene_child.py"
CHECKSUMS = HERE / "scene_checksums.txt"
STAGES = ("load", "allocate", "rasterize", "conformal", "cells", "write")
FLOOR_REPEATS = 3

Cells = tuple[int, int, int]

FREQUENCY = 193.4e12  # 1550 nm
GLASS = oi.Medium(permittivity=2.085)
SILICON = oi.Medium(permittivity=12.11)
NITRIDE = oi.Medium(permittivity=3.96)


# --- meshes ---------------------------------------------------------------------------------


def _icosahedron() -> tuple[NDArray[np.float64], list[tuple[int, int, int]]]:
    phi = (1 + 5**0.5) / 2
    corners = []
    for s in (-1.0, 1.0):
        for t in (-1.0, 1.0):
            corners += [(0.0, s, t * phi), (s, t * phi, 0.0), (t * phi, 0.0, s)]
    points = np.array(corners)
    faces = []
    n = len(points)
    for i in range(n):
        for j in range(i + 1, n):
            for k in range(j + 1, n):
                a, b, c = points[i], points[j], points[k]
                lengths = (np.linalg.norm(a - b), np.linalg.norm(b - c), np.linalg.norm(c - a))
                if max(abs(x - 2.0) for x in lengths) > 1e-9:
                    continue
                if np.dot(np.cross(b - a, c - a), a + b + c) < 0:
                    j2, k2 = k, j
                else:
                    j2, k2 = j, k
                faces.append((i, j2, k2))
    return points, faces


def geodesic_sphere(frequency: int, radius: float, center: Sequence[float]) -> NDArray[np.float64]:
    """A closed, outward-oriented sphere of 20·frequency² triangles: each face of an
    icosahedron cut into frequency² triangles, the points pushed onto the sphere.

    A point on an edge is the same weighted sum whichever face computes it (the terms only
    change order, and a zero term adds nothing), so neighbouring faces share their points
    exactly and the mesh has no cracks.
    """
    points, faces = _icosahedron()
    f = frequency
    index: dict[tuple[int, int], int] = {}
    weights: list[tuple[int, int, int]] = []
    for i in range(f + 1):
        for j in range(f + 1 - i):
            index[i, j] = len(weights)
            weights.append((f - i - j, i, j))
    w = np.array(weights, dtype=np.float64)
    cells = []
    for i in range(f):
        for j in range(f - i):
            cells.append((index[i, j], index[i + 1, j], index[i, j + 1]))
            if i + j < f - 1:
                cells.append((index[i + 1, j], index[i + 1, j + 1], index[i, j + 1]))
    triangles_of_face = np.array(cells)
    out = []
    for a, b, c in faces:
        p = w[:, 0, None] * points[a] + w[:, 1, None] * points[b] + w[:, 2, None] * points[c]
        p /= np.linalg.norm(p, axis=1)[:, None]
        out.append(p[triangles_of_face])
    return np.asarray(radius * np.concatenate(out) + np.asarray(center), dtype=np.float64)


def regular_polygon(sides: int, radius: float) -> NDArray[np.float64]:
    angles = 2 * np.pi * np.arange(sides) / sides
    return np.asarray(radius * np.stack([np.cos(angles), np.sin(angles)], axis=1), np.float64)


# --- scenes ---------------------------------------------------------------------------------


def simulation(
    cells: Cells,
    lower: Sequence[float],
    upper: Sequence[float],
    structures: Sequence[oi.Structure],
    *,
    frequencies: Sequence[float] = (FREQUENCY,),
    subdomains: oi.Split | None = None,
    subpixel: oi.SubpixelMethods | None = None,
) -> oi.Simulation:
    return oi.Simulation(
        grid=oi.Grid.uniform(lower, upper, cells=cells),
        frequencies=list(frequencies),
        structures=list(structures),
        subdomains=subdomains or oi.split(),
        subpixel=subpixel or oi.SubpixelMethods(),
        # the standard averaging, so that the figures compare with those of earlier builds
        averaging=oi.Averaging.standard(),
    )


def substrate(top: float) -> oi.Structure:
    return oi.Structure(oi.Box.from_bounds((-oi.inf,) * 3, (oi.inf, oi.inf, top)), GLASS)


def dielectric_sphere(cells: Cells) -> oi.Simulation:
    """A silicon sphere of radius 0.6 um, a little off the centre of a 2 um cube of air."""
    sphere = oi.Structure(oi.Sphere((0.013, -0.021, 0.007), 0.6), SILICON)
    return simulation(cells, (-1, -1, -1), (1, 1, 1), [sphere])


def cylinder(cells: Cells) -> oi.Simulation:
    """A silicon pillar (radius 0.45 um, height 1.1 um) on a glass substrate."""
    pillar = oi.Cylinder((0.011, -0.017, -0.4), 0.45, 1.1)
    return simulation(
        cells, (-1, -1, -1), (1, 1, 1), [substrate(-0.4), oi.Structure(pillar, SILICON)]
    )


def boxes(cells: Cells) -> oi.Simulation:
    """200 silicon boxes of assorted sizes (20 x 10 sites) on glass, in 10 x 10 x 3 um."""
    structures = [substrate(0.0)]
    for i in range(20):
        for j in range(10):
            size = (
                0.18 + 0.03 * ((7 * i + 3 * j) % 6),
                0.30 + 0.08 * ((5 * i + 2 * j) % 5),
                0.22 + 0.04 * ((i + j) % 4),
            )
            centre = (
                0.25 + 0.5 * i + 0.013 * ((3 * i + j) % 5),
                0.5 + 1.0 * j - 0.017 * ((i + 4 * j) % 3),
                size[2] / 2,
            )
            structures.append(oi.Structure(oi.Box(centre, size), SILICON))
    return simulation(cells, (0, 0, -1), (10, 10, 2), structures)


def cylinder_group(cells: Cells) -> oi.Simulation:
    """One GeometryGroup of 400 silicon pillars (20 x 20, pitch 0.5 um) on glass."""
    pillars = [
        oi.Cylinder(
            (0.25 + 0.5 * i + 0.011 * ((2 * i + j) % 4), 0.25 + 0.5 * j, 0.0),
            0.11 + 0.012 * ((3 * i + 7 * j) % 8),
            0.5,
        )
        for i in range(20)
        for j in range(20)
    ]
    structures = [substrate(0.0), oi.Structure(oi.GeometryGroup(pillars), SILICON)]
    return simulation(cells, (0, 0, -1), (10, 10, 2), structures)


def polyslab_ring(cells: Cells) -> oi.Simulation:
    """A silicon ring (radii 1.55 and 2.0 um, 0.22 um thick): a 1000-gon minus a 1000-gon."""
    outer = oi.PolySlab(regular_polygon(1000, 2.0), center=0.11, thickness=0.22)
    inner = oi.PolySlab(regular_polygon(1000, 1.55), center=0.11, thickness=0.22)
    structures = [substrate(0.0), oi.Structure(outer - inner, SILICON)]
    return simulation(cells, (-2.5, -2.5, -0.5), (2.5, 2.5, 0.7), structures)


def mesh_sphere(frequency: int) -> Callable[[Cells], oi.Simulation]:
    def build(cells: Cells) -> oi.Simulation:
        mesh = geodesic_sphere(frequency, 0.7, (0.011, -0.017, 0.023))
        sphere = oi.Structure(oi.TriangleMesh(mesh), SILICON)
        return simulation(cells, (-1, -1, -1), (1, 1, 1), [sphere])

    build.__doc__ = f"A silicon sphere of radius 0.7 um meshed with {20 * frequency**2} triangles."
    return build


def _metal_parts(medium: oi.MediumBase) -> list[oi.Structure]:
    """A disk and a bar turned off the grid axes, of one metal, on glass."""
    disk = oi.Cylinder((0.013, -0.011, -0.3), 0.5, 0.1)
    bar = oi.Box((0.0, 0.0, 0.15), (1.3, 0.2, 0.12)).rotated([0.0, 0.0, 1.0], 0.41)
    return [substrate(-0.3), oi.Structure(disk, medium), oi.Structure(bar, medium)]


def conformal_pec(cells: Cells) -> oi.Simulation:
    """PEC parts treated conformally, with the edge correction."""
    methods = oi.SubpixelMethods(pec=oi.PECMethod(edge_singularity_correction=True))
    return simulation(cells, (-1, -1, -1), (1, 1, 1), _metal_parts(oi.PEC()), subpixel=methods)


def lossy_metal(cells: Cells) -> oi.Simulation:
    """Gold-like parts (4.1e7 S/m) treated by their surface impedance."""
    gold = oi.LossyMetal(conductivity=41.0)
    return simulation(cells, (-1, -1, -1), (1, 1, 1), _metal_parts(gold))


def dispersive(cells: Cells) -> oi.Simulation:
    """A Drude gold rod on a Lorentz substrate, at 20 frequencies from 150 to 250 THz."""
    gold = oi.Drude(eps_inf=9.0, omega_p=1.37e16, gamma=1.1e14)
    lorentz = oi.Lorentz(eps_inf=1.0, delta_eps=10.7, omega_0=6.0e15, gamma=1e13)
    rod = oi.Cylinder((-0.6, 0.013, 0.0), 0.15, 1.2, axis="x")
    slab = oi.Box.from_bounds((-oi.inf,) * 3, (oi.inf, oi.inf, -0.3))
    return simulation(
        cells,
        (-1, -1, -1),
        (1, 1, 1),
        [oi.Structure(slab, lorentz), oi.Structure(rod, gold)],
        frequencies=np.linspace(150e12, 250e12, 20).tolist(),
    )


def _split_device(cells: Cells, parts: oi.Split) -> oi.Simulation:
    """A silicon waveguide and sphere on glass in a 2.4 um cube."""
    guide = oi.Box((0.0, 0.0, -0.39), (oi.inf, 0.45, 0.22))
    sphere = oi.Sphere((0.31, -0.27, 0.4), 0.5)
    structures = [substrate(-0.5), oi.Structure(guide, SILICON), oi.Structure(sphere, NITRIDE)]
    return simulation(cells, (-1.2, -1.2, -1.2), (1.2, 1.2, 1.2), structures, subdomains=parts)


def split_1(cells: Cells) -> oi.Simulation:
    return _split_device(cells, oi.split())


def split_16(cells: Cells) -> oi.Simulation:
    return _split_device(cells, oi.split(nx=2, ny=2, nz=4))


@dataclass(frozen=True)
class Scene:
    name: str
    build: Callable[[Cells], oi.Simulation]
    full: Cells
    quick: Cells
    schemes: tuple[int, ...]
    # a smaller grid for some schemes of the quick set (those that are slow on this scene)
    quick_override: tuple[tuple[int, Cells], ...] = ()

    def cells(self, quick: bool, scheme: int) -> Cells:
        if not quick:
            return self.full
        return dict(self.quick_override).get(scheme, self.quick)


def warm_up_scene() -> oi.Simulation:
    """A small scene that each child runs before the measured call (see bench/scene_child.py)."""
    return simulation(
        cube(8), (-1, -1, -1), (1, 1, 1), [oi.Structure(oi.Sphere((0, 0, 0), 0.5), SILICON)]
    )


def cube(n: int) -> Cells:
    return (n, n, n)


SCENES = (
    Scene("dielectric sphere", dielectric_sphere, cube(80), cube(64), (1, 0, 2)),
    Scene("dielectric sphere", dielectric_sphere, cube(160), cube(128), (1, 2)),
    Scene("cylinder", cylinder, cube(80), cube(64), (1,)),
    Scene("200 boxes on a substrate", boxes, (200, 200, 60), (150, 150, 45), (1, 0)),
    Scene(
        "group of 400 cylinders on a substrate",
        cylinder_group,
        (200, 200, 60),
        (150, 150, 45),
        (1, 0),
        quick_override=((0, (132, 132, 40)),),
    ),
    Scene("PolySlab ring of two 1000-gons", polyslab_ring, cube(100), cube(90), (1,)),
    Scene("mesh sphere of 100820 triangles", mesh_sphere(71), cube(64), cube(56), (1,)),
    Scene("mesh sphere of 9680 triangles", mesh_sphere(22), cube(32), cube(32), (0, 1)),
    Scene("conformal PEC, edge correction", conformal_pec, cube(80), cube(64), (1,)),
    Scene("lossy metal", lossy_metal, cube(80), cube(64), (1,)),
    Scene("Drude and Lorentz, 20 frequencies", dispersive, cube(64), cube(48), (1,)),
    Scene("device in 1 subdomain", split_1, cube(96), cube(80), (1,)),
    Scene("device in 16 subdomains", split_16, cube(96), cube(80), (1,)),
)


# --- measuring ------------------------------------------------------------------------------


@dataclass
class Call:
    seconds: float
    peak_growth: int
    stages: dict[str, float] | None
    io_floor: float
    largest_output_bytes: int
    subdomains: int
    digest: str


def run_child(
    files: oi.InputFiles, out: Path, scheme: int, threads: int, warm: oi.InputFiles | None = None
) -> Call:
    env = dict(os.environ, ORVANE_THREADS=str(threads))
    env.pop("ORVANE_STAGE_TIMES_FD", None)
    command = [sys.executable, str(CHILD), *map(str, files), str(out), str(scheme)]
    done = subprocess.run(
        [*command, str(FLOOR_REPEATS), *(map(str, warm) if warm is not None else ())],
        env=env,
        capture_output=True,
        text=True,
        check=False,
    )
    if done.returncode != 0:
        raise RuntimeError(
            f"the child failed ({done.returncode}): {done.stderr.strip() or done.stdout.strip()}"
        )
    fields: dict[str, Any] = json.loads(done.stdout.strip().splitlines()[-1])
    return Call(
        seconds=fields["seconds"],
        peak_growth=fields["peak_growth"],
        stages=fields["stages"],
        io_floor=fields["io_floor"],
        largest_output_bytes=fields["largest_output_bytes"],
        subdomains=fields["subdomains"],
        digest=fields["digest"],
    )


@dataclass
class Row:
    scene: str
    grid: str
    scheme: int
    threads: int
    cells: int
    calls: list[Call]

    @property
    def median(self) -> Call:
        """The call of median time (the lower middle one for an even count)."""
        ordered = sorted(self.calls, key=lambda c: c.seconds)
        return ordered[(len(ordered) - 1) // 2]

    @property
    def seconds(self) -> float:
        return statistics.median(c.seconds for c in self.calls)

    @property
    def digests(self) -> set[str]:
        return {c.digest for c in self.calls}

    def shares(self) -> dict[str, float] | None:
        stages = self.median.stages
        if stages is None:
            return None
        total = self.median.seconds
        shares = {k: stages[k] / total for k in STAGES}
        shares["other"] = 1.0 - sum(shares.values())
        return shares

    def record(self, speedup: float | None, checked: Verdict) -> dict[str, Any]:
        m = self.median
        return {
            "scene": self.scene,
            "grid": self.grid,
            "scheme": self.scheme,
            "threads": self.threads,
            "cells": self.cells,
            "subdomains": m.subdomains,
            "seconds": self.seconds,
            "all_seconds": [c.seconds for c in self.calls],
            "cells_per_second": self.cells / self.seconds,
            "stage_seconds": m.stages,
            "stage_shares": self.shares(),
            "peak_mb": m.peak_growth / 1e6,
            "io_floor_seconds": m.io_floor,
            "run_over_io_floor": m.seconds / m.io_floor,
            "largest_output_mb": m.largest_output_bytes / 1e6,
            "peak_over_output": m.peak_growth / m.largest_output_bytes,
            "speedup": speedup,
            "digests": sorted(self.digests),
            "checksum_status": checked.status,
            "accepted_checksum": checked.accepted,
        }


COLUMNS = (
    ("scene", 38, "<"),
    ("grid", 11, "<"),
    ("sch", 3, ">"),
    ("thr", 3, ">"),
    ("cells", 9, ">"),
    ("seconds", 8, ">"),
    ("Mcells/s", 8, ">"),
    ("load", 5, ">"),
    ("alloc", 5, ">"),
    ("rast", 5, ">"),
    ("conf", 5, ">"),
    ("cells%", 6, ">"),
    ("write", 5, ">"),
    ("other", 5, ">"),
    ("peak MB", 8, ">"),
    ("run/io", 7, ">"),
    ("peak/out", 8, ">"),
    ("speedup", 7, ">"),
    ("checksum", 0, "<"),
)


def format_line(values: Sequence[str]) -> str:
    return " ".join(
        f"{v:{align}{width}}" if width else v
        for v, (_, width, align) in zip(values, COLUMNS, strict=True)
    )


def format_row(row: Row, speedup: float | None, checked: Verdict) -> str:
    m = row.median
    shares = row.shares()
    share_text = (
        [f"{100 * shares[k]:.0f}%" for k in (*STAGES, "other")]
        if shares is not None
        else ["-"] * (len(STAGES) + 1)
    )
    return format_line(
        [
            row.scene,
            row.grid,
            str(row.scheme),
            str(row.threads),
            str(row.cells),
            f"{row.seconds:.3f}",
            f"{row.cells / row.seconds / 1e6:.3g}",
            *share_text,
            f"{m.peak_growth / 1e6:.1f}",
            f"{m.seconds / m.io_floor:.1f}",
            f"{m.peak_growth / m.largest_output_bytes:.2f}",
            f"{speedup:.2f}x" if speedup is not None else "-",
            checked.text(),
        ]
    )


# --- checksums ------------------------------------------------------------------------------

Key = tuple[str, str, int]


def read_checksums(path: Path) -> dict[Key, str]:
    table: dict[Key, str] = {}
    if not path.exists():
        return table
    for line in path.read_text().splitlines():
        if not line.strip() or line.startswith("#"):
            continue
        scene, grid, scheme, digest = line.split("\t")
        table[scene, grid, int(scheme)] = digest
    return table


def write_checksums(path: Path, table: dict[Key, str]) -> None:
    lines = [
        "# scene<TAB>grid<TAB>scheme<TAB>sha256 of every eps and mu in subdomain name order, "
        "16 hex digits (bench/scenes.py --update-checksums)"
    ]
    for (scene, grid, scheme), digest in sorted(table.items()):
        lines.append(f"{scene}\t{grid}\t{scheme}\t{digest}")
    path.write_text("\n".join(lines) + "\n")


@dataclass(frozen=True)
class Verdict:
    """How a row's outputs compare with the accepted checksum."""

    status: str  # "ok", "no accepted value", "mismatch" or "runs differ"
    digest: str | None
    accepted: str | None

    @property
    def failed(self) -> bool:
        return self.status in ("mismatch", "runs differ")

    def text(self) -> str:
        if self.digest is None:
            return "RUNS DIFFER"
        if self.status == "mismatch":
            return f"{self.digest} MISMATCH (accepted {self.accepted})"
        return f"{self.digest} {self.status}"


def verdict(digests: set[str], accepted: str | None) -> Verdict:
    """The verdict on the digests of every run of one scene, grid and scheme so far."""
    if len(digests) != 1:
        return Verdict("runs differ", None, accepted)
    (digest,) = digests
    if accepted is None:
        return Verdict("no accepted value", digest, None)
    return Verdict("ok" if digest == accepted else "mismatch", digest, accepted)


# --- main -----------------------------------------------------------------------------------


def int_list(text: str) -> list[int]:
    return [int(x) for x in text.split(",") if x.strip()]


def grid_label(cells: Cells) -> str:
    return f"{cells[0]}^3" if len(set(cells)) == 1 else "x".join(map(str, cells))


def selected(scenes: Iterable[Scene], name: str | None) -> list[Scene]:
    return [s for s in scenes if name is None or name.lower() in s.name.lower()]


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    sets = parser.add_mutually_exclusive_group()
    sets.add_argument("--quick", action="store_true", help="the scaled set (the default)")
    sets.add_argument("--full", action="store_true", help="the full sizes")
    parser.add_argument("--threads", type=int_list, default=[1, 4, 8])
    parser.add_argument("--repeats", type=int, default=3)
    parser.add_argument("--scene", help="only the scenes whose name holds this text")
    parser.add_argument("--schemes", type=int_list, help="only these schemes, e.g. 0,1")
    parser.add_argument("--json", type=Path, help="write one JSON object per row to this file")
    parser.add_argument("--update-checksums", action="store_true")
    parser.add_argument("--checksums", type=Path, default=CHECKSUMS, help=argparse.SUPPRESS)
    args = parser.parse_args()
    # a stopped run removes its scratch directory too
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    if args.repeats < 1 or not args.threads or min(args.threads) < 1:
        parser.error("--repeats and every thread count must be at least 1")
    quick = not args.full
    scenes = selected(SCENES, args.scene)
    if not scenes:
        parser.error(f"no scene matches {args.scene!r}")

    cores = os.process_cpu_count() or 1
    load = os.getloadavg()
    print(
        f"cores {cores}, load average {load[0]:.2f} {load[1]:.2f} {load[2]:.2f}; "
        f"{'quick' if quick else 'full'} set, threads {','.join(map(str, args.threads))}, "
        f"median of {args.repeats} runs; shares of the whole call"
    )
    print(format_line([name for name, _, _ in COLUMNS]), flush=True)

    accepted = read_checksums(args.checksums)
    updated = dict(accepted)
    failures: list[str] = []
    journal = args.json.open("w") if args.json is not None else None
    with tempfile.TemporaryDirectory(prefix="orvane-scenes-") as scratch:
        warm = warm_up_scene().write(Path(scratch) / "warm-up")
        for number, scene in enumerate(scenes):
            written: dict[Cells, oi.InputFiles] = {}
            for scheme in scene.schemes:
                if args.schemes is not None and scheme not in args.schemes:
                    continue
                cells = scene.cells(quick, scheme)
                grid = grid_label(cells)
                if cells not in written:
                    directory = Path(scratch) / f"scene{number}-{grid}"
                    written[cells] = scene.build(cells).write(directory)
                files = written[cells]
                out = files.spec.parent / "out.h5"
                key = (scene.name, grid, scheme)
                base: float | None = None
                digests: set[str] = set()
                for threads in args.threads:
                    label = f"{scene.name} {grid} scheme {scheme} threads {threads}"
                    try:
                        calls = [
                            run_child(files, out, scheme, threads, warm)
                            for _ in range(args.repeats)
                        ]
                    except RuntimeError as e:
                        print(f"{label}: {e}", flush=True)
                        failures.append(f"{label} (the call failed)")
                        continue
                    row = Row(scene.name, grid, scheme, threads, int(np.prod(cells)), calls)
                    digests |= row.digests
                    if threads == 1:
                        base = row.seconds
                    speedup = base / row.seconds if base is not None else None
                    checked = verdict(digests, accepted.get(key))
                    if checked.failed:
                        failures.append(f"{label} ({checked.status})")
                    print(format_row(row, speedup, checked), flush=True)
                    if journal is not None:
                        record = {
                            "set": "quick" if quick else "full",
                            **row.record(speedup, checked),
                        }
                        journal.write(json.dumps(record) + "\n")
                        journal.flush()
                if len(digests) == 1:
                    updated[key] = next(iter(digests))
                out.unlink(missing_ok=True)
    if journal is not None:
        journal.close()

    if args.update_checksums:
        write_checksums(args.checksums, updated)
        print(f"checksums written to {args.checksums}")
        failures = [f for f in failures if "mismatch" not in f]
    if failures:
        print("failed rows:", file=sys.stderr)
        for label in failures:
            print(f"  {label}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
