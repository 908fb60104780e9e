"""How close the engine's averaged permittivities come to the exact polarized average.

For each scene (one dielectric shape, eps 4, in vacuum, in the unit cube, off the grid lines) and
each grid of `--cells` cells per unit, the script builds the inputs with `orvane_extras.inputs`,
runs the engine through `orvane_extras.run` and compares every diagonal element eps_jj with
the reference eps_jj = n_j^2 eps_harm + (1 - n_j^2) eps_arith of the exact share of the
component's box (tests/support/exact_shares.py), with two normals:

- (a) the normal of the surface point nearest the component's position;
- (b) the box-averaged normal (the shape's normal integrated over its surface in the box).

Rows "two media": the components whose 11 classification points see both media (the engine
averages those); row "cut, one medium": the components whose box the surface cuts although their
11 points all lie in one medium (the engine gives them that medium).

    .venv/bin/python bench/averaging_accuracy.py --cells 20,40 [--scene sphere ...]
        [--averaging standard|exact] [--scheme 0|1|2] [--threads N]

`--averaging` chooses the builder's `Averaging(geometry=...)` (default standard).
"""

from __future__ import annotations

import argparse
import sys
import tempfile
import time
from pathlib import Path

import h5py
import numpy as np

import orvane_extras
from orvane_extras import inputs as oi
from orvane_extras.inputs.transforms import rotation

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests"))

from support import exact_shares as ex  # noqa: E402

EPS = 4.0
FREQUENCY = 2e14
THRESHOLD = 0.2

ROTATION = np.asarray(rotation([1.0, 0.7, 0.3], 0.61, (0.5, 0.5, 0.5)))
TILT = np.asarray(rotation([1.0, -0.4, 0.2], 0.5, (0.507, 0.488, 0.513)))
# slow to compare (its shares integrate numerically along its axis): only when asked for
OPTIONAL = ("tilted-cylinder",)
L_SHAPE = [(0.23, 0.21), (0.79, 0.21), (0.79, 0.47), (0.48, 0.47), (0.48, 0.78), (0.23, 0.78)]


def scenes():
    """name -> (geometry for the builder, the same shape for the reference)."""
    sphere_c = (0.512, 0.473, 0.538)
    box_c, box_s = (0.503, 0.488, 0.517), (0.46, 0.38, 0.52)
    rot_c, rot_s = (0.5, 0.5, 0.5), (0.42, 0.34, 0.48)
    cyl_c = (0.507, 0.488, 0.513)
    return {
        "sphere": (oi.Sphere(sphere_c, 0.3), ex.Sphere(sphere_c, 0.3)),
        "box": (
            oi.Box(box_c, box_s),
            ex.AxisBox(np.subtract(box_c, np.divide(box_s, 2)), np.add(box_c, np.divide(box_s, 2))),
        ),
        "rotated-box": (
            oi.Box(rot_c, rot_s).transformed(ROTATION),
            ex.TransformedBox(rot_c, rot_s, ROTATION),
        ),
        "cylinder": (oi.Cylinder(cyl_c, 0.27, 0.56), ex.Cylinder(cyl_c, 0.27, 0.56, axis=2)),
        "cone": (
            oi.Cylinder(cyl_c, 0.3, 0.56, sidewall_angle=0.3),
            ex.Cylinder(cyl_c, 0.3, 0.56, axis=2, sidewall_angle=0.3),
        ),
        "tilted-cylinder": (
            oi.Cylinder(cyl_c, 0.25, 0.5).rotated([1.0, -0.4, 0.2], 0.5, about=cyl_c),
            ex.TiltedCylinder(cyl_c, TILT[:3, :3] @ [0.0, 0.0, 1.0], 0.25, 0.5),
        ),
        "l-slab": (
            oi.PolySlab(L_SHAPE, center=0.513, thickness=0.46),
            ex.RectilinearSlab(L_SHAPE, 0.513 - 0.23, 0.513 + 0.23, axis=2),
        ),
    }


def run_engine(geometry, n, root: Path, averaging: str, scheme: int, threads: int):
    """The real part of the diagonal (n, n, n, 3) of eps, and the run's wall time."""
    sim = oi.Simulation(
        grid=oi.Grid.uniform((0, 0, 0), (1, 1, 1), cells=n),
        frequencies=[FREQUENCY],
        structures=[oi.Structure(geometry, oi.Medium(permittivity=EPS))],
        averaging=oi.Averaging(geometry=averaging),
    )
    files = sim.write(root)
    out = root / "out.h5"
    start = time.perf_counter()
    orvane_extras.run(*files, out, subpixel_scheme=scheme, threads=threads)
    took = time.perf_counter() - start
    with h5py.File(out) as f:
        eps = np.concatenate([f[name]["eps"][0] for name in sorted(f)], axis=0)
    return eps[..., [0, 4, 8]].real.astype(np.float64), took


def reference_jj(share, normal, j):
    arith = share * EPS + (1 - share)
    harm = 1 / (share / EPS + (1 - share))
    nj2 = normal[..., j] ** 2
    return nj2 * harm + (1 - nj2) * arith


def dilate(mask):
    """The mask grown by one cell in every direction (26 neighbours)."""
    padded = np.pad(mask, 1)
    n0, n1, n2 = mask.shape
    out = np.zeros_like(mask)
    for a, b, c in np.ndindex(3, 3, 3):
        out |= padded[a : a + n0, b : b + n1, c : c + n2]
    return out


def compare(shape, eps_diag, n):
    """Per class and reference: the absolute errors of the compared components."""
    h = 1.0 / n
    errors = {"two media": ([], []), "cut, one medium": ([], [])}
    for j in range(3):
        lo, hi = ex.component_boxes(j, n)
        location = 0.5 * (lo + hi)
        points = ex.stencil_points(location, j, h)
        seen = shape.contains(points)
        two = seen.any(axis=-1) & ~seen.all(axis=-1)
        # The boxes the surface cuts: those whose corners or points see two media, and their
        # neighbours (where a shape, large beside a cell, pokes into a box between its points).
        corners = np.stack([np.where(np.array(c), hi, lo) for c in np.ndindex(2, 2, 2)], axis=-2)
        sampled = np.concatenate([seen, shape.contains(corners)], axis=-1)
        candidates = dilate(sampled.any(axis=-1) & ~sampled.all(axis=-1))
        share = shape.share(lo[candidates], hi[candidates])
        cut = (share > 1e-12) & (share < 1 - 1e-12)  # beyond rounding
        sel_lo, sel_hi = lo[candidates][cut], hi[candidates][cut]
        nearest = shape.normal(location[candidates][cut])
        averaged = ex.box_normal(shape, sel_lo, sel_hi)
        got = eps_diag[..., j][candidates][cut]
        ref_a = reference_jj(share[cut], nearest, j)
        ref_b = reference_jj(share[cut], averaged, j)
        two_cut = two[candidates][cut]
        for name, which in (("two media", two_cut), ("cut, one medium", ~two_cut)):
            errors[name][0].append(np.abs(got - ref_a)[which])
            errors[name][1].append(np.abs(got - ref_b)[which])
    return {k: (np.concatenate(a), np.concatenate(b)) for k, (a, b) in errors.items()}


def figures(values):
    if len(values) == 0:
        return "       -        -     -"
    return f"{values.mean():8.4f} {values.max():8.4f} {int((values > THRESHOLD).sum()):5d}"


def main(argv=None) -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--cells", default="20,40", help="cells per unit, comma-separated")
    parser.add_argument(
        "--scene",
        action="append",
        choices=list(scenes()),
        help=f"repeatable; default all but {', '.join(OPTIONAL)}",
    )
    parser.add_argument("--averaging", choices=["standard", "exact"], default="standard")
    parser.add_argument("--scheme", type=int, choices=[0, 1, 2], default=1)
    parser.add_argument("--threads", type=int, default=1, help="engine threads (0: one per core)")
    args = parser.parse_args(argv)
    cells = [int(c) for c in args.cells.split(",")]
    chosen = args.scene or [name for name in scenes() if name not in OPTIONAL]
    all_scenes = scenes()
    print(
        f"eps {EPS:g} in vacuum; averaging {args.averaging}, scheme {args.scheme}; |d eps_jj| "
        f"against the exact share with (a) the nearest-surface normal, (b) the box-averaged "
        f"normal; '>{THRESHOLD:g}' counts the components above {THRESHOLD:g}"
    )
    header = (
        f"{'scene':15} {'cells':>5} {'components':16} {'count':>6} "
        f"{'mean (a)':>8} {'max (a)':>8} {'>0.2':>5} {'mean (b)':>8} {'max (b)':>8} {'>0.2':>5}"
        f" {'run s':>7}"
    )
    print(header)
    print("-" * len(header))
    with tempfile.TemporaryDirectory() as tmp:
        for name in chosen:
            geometry, shape = all_scenes[name]
            for n in cells:
                eps_diag, took = run_engine(
                    geometry, n, Path(tmp) / f"{name}{n}", args.averaging, args.scheme, args.threads
                )
                rows = compare(shape, eps_diag, n)
                for k, (cls, (a, b)) in enumerate(rows.items()):
                    run_time = f"{took:7.2f}" if k == 0 else ""
                    print(
                        f"{name:15} {n:5d} {cls:16} {len(a):6d} {figures(a)} {figures(b)} "
                        f"{run_time}"
                    )
    return 0


if __name__ == "__main__":
    sys.exit(main())
