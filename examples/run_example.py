"""Runs _gencoeffs on the bundled example and reports where the output went.

The grid, subdomain table and frequencies are written next to the output, so the example needs
nothing but the bundled specification.
"""

import argparse
import pathlib
import subprocess
import sys

import h5py
import numpy as np

HERE = pathlib.Path(__file__).resolve().parent


def write_inputs(out_dir: pathlib.Path) -> tuple[pathlib.Path, pathlib.Path]:
    grid_path = out_dir / "input.h5"
    freq_path = out_dir / "freqs.h5"
    with h5py.File(grid_path, "w") as f:
        grid = f.create_group("grid")
        for axis in "xyz":
            grid[axis] = np.linspace(-1.0, 1.0, 21, dtype=np.float32)
        subdomains = f.create_group("subdomains")
        subdomains.create_group("lower")["span_inds"] = np.array([0, 20, 0, 20, 0, 10], np.int32)
        subdomains.create_group("upper")["span_inds"] = np.array([0, 20, 0, 20, 10, 20], np.int32)
    with h5py.File(freq_path, "w") as f:
        f.create_group("frequency")["freqs"] = np.array([1.9e14, 2.0e14, 2.1e14], np.float32)
    return grid_path, freq_path


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--spec", type=pathlib.Path, default=HERE / "basic" / "spec.json")
    parser.add_argument("--out-dir", type=pathlib.Path, default=HERE / "basic" / "out")
    parser.add_argument("--scheme", type=int, default=1)
    args = parser.parse_args()

    args.out_dir.mkdir(parents=True, exist_ok=True)
    grid_path, freq_path = write_inputs(args.out_dir)
    out_path = args.out_dir / "coefficients.h5"

    # The extension ends its process on inconsistent input, so it runs in a child process.
    call = (
        "from orvane_extras._isolated_extension import _gencoeffs; "
        f"_gencoeffs({str(args.spec)!r}, {str(grid_path)!r}, {str(freq_path)!r}, "
        f"{str(out_path)!r}, {args.scheme})"
    )
    result = subprocess.run([sys.executable, "-c", call])
    if result.returncode != 0:
        print(f"example failed with exit status {result.returncode}", file=sys.stderr)
        return 1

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
