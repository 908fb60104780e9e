"""Builds the bundled example device, computes its coefficients and reports where they went.

The device: a substrate, a dispersive anisotropic sphere and a staircased PEC contact on a grid
of 20 cells per axis over [-1, 1]^3 µm, at three frequencies, in two subdomains. The input
builder writes the three input files next to the output.
"""

import argparse
import pathlib
import sys

import h5py

import orvane_extras
from orvane_extras import inputs as oi

HERE = pathlib.Path(__file__).resolve().parent
FREQUENCIES = [1.9e14, 2.0e14, 2.1e14]


def device() -> oi.Simulation:
    # One Lorentz-like pole pair on the in-plane components; z is lossy instead.
    resonance = oi.Pole(a=complex(-1e13, 0), c=complex(1e14, 5e13))
    resonator = oi.Medium(
        permittivity=(4.0, 4.0, 12.0),
        conductivity=(0.0, 0.0, 0.01),
        poles=[[resonance], [resonance], []],
    )
    return oi.Simulation(
        grid=oi.Grid.uniform((-1, -1, -1), (1, 1, 1), cells=20),
        frequencies=FREQUENCIES,
        structures=[
            oi.Structure(
                oi.Box((0, 0, -0.6), (4, 4, 1.0)), oi.Medium(permittivity=2.25), "substrate"
            ),
            oi.Structure(oi.Sphere((0.05, -0.02, 0.2), 0.45), resonator, "resonator"),
            oi.Structure(oi.Box((0.6, 0.6, -0.05), (0.3, 0.3, 0.1)), oi.PEC(), "contact"),
        ],
        subdomains=oi.split(nz=2),
        subpixel=oi.SubpixelMethods(pec="Staircasing"),
        time_step=1.7e-17,
        total_time_steps=58000,
        sources=[{"type": "UniformCurrentSource"}],
        source_time_list=[{"type": "GaussianPulse", "freq0": 2e14}],
        monitor_list=[
            {
                "name": "flux",
                "type": "FluxMonitor",
                "colocate": True,
                "size": [2, 2, 0],
                "freqs": FREQUENCIES,
            }
        ],
    )


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--out-dir", type=pathlib.Path, default=HERE / "out")
    parser.add_argument("--scheme", type=int, default=1)
    args = parser.parse_args()

    files = device().write(args.out_dir)
    out_path = args.out_dir / "coefficients.h5"

    # The engine runs in a child process, which a bad input cannot take the caller down with.
    try:
        orvane_extras.run(*files, out_path, args.scheme, progress=True)
    except orvane_extras.GencoeffsError as e:
        print(f"example failed: {e}", file=sys.stderr)
        return 1

    print(f"inputs: {files.spec}, {files.hdf5}, {files.frequencies}")
    print(f"output: {out_path}")
    with h5py.File(out_path, "r") as f:
        for name in f:
            eps, mu = f[name]["eps"], f[name]["mu"]
            diag = eps[0][..., [0, 4, 8]]
            print(
                f"  {name}: eps {eps.shape} {eps.dtype}, mu {mu.shape} {mu.dtype}; "
                f"Re eps_xx (first frequency) {diag[..., 0].real.min():.4g} .. "
                f"{diag[..., 0].real.max():.4g}"
            )
    return 0


if __name__ == "__main__":
    sys.exit(main())
