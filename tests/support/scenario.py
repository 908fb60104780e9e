"""Input files and child-process runs of _gencoeffs for the Python tests."""

from __future__ import annotations

import copy
import json
import pathlib
import subprocess
import sys
from dataclasses import dataclass

import h5py
import numpy as np

INTERNAL_ERROR = "An internal error has occured. Please contact Brevandt support."
LOAD_ERROR = "Error loading simulation specification JSON file.\n"
RUN_ERROR = "Error generating permittivity distribution."

_BASE_SPEC = {
    "version": "2.7.0",
    "run_time": 1e-12,
    "shutoff": 1e-5,
    "courant": 0.99,
    "courant_scaling": 1.0,
    "symmetry": [0, 0, 0],
    "subpixel_method": {
        "dielectric": {"type": "PolarizedAveraging"},
        "metal": {"type": "Staircasing"},
        "pec": {"type": "PECConformal", "edge_singularity_correction": False},
        "lossy_metal": {"type": "SurfaceImpedance", "edge_singularity_correction": False},
        "pmc": {"type": "Staircasing"},
    },
    "normalize_index": 0,
    "time_step": 1e-17,
    "total_time_steps": 1000,
    "fixed_angle_axis": 2,
    "fixed_angle_dir": [0, 0, 1],
    "fixed_angle_center": [0, 0, 0],
    "periodic_boundary": [False, False, False],
    "simulation_bounds": [[0, 0, 0], [3, 3, 3]],
    "medium_list": [],
    "struct_list": [],
    "sources": [],
    "source_time_list": [],
    "monitor_list": [],
    "internal_absorbers": [],
}


def base_spec() -> dict:
    return copy.deepcopy(_BASE_SPEC)


def axis(*values: float) -> np.ndarray:
    return np.array(values, dtype=np.float32)


@dataclass
class Scenario:
    """The four paths of one run in a temporary directory."""

    root: pathlib.Path

    @property
    def spec(self) -> pathlib.Path:
        return self.root / "spec.json"

    @property
    def input(self) -> pathlib.Path:
        return self.root / "input.h5"

    @property
    def freqs(self) -> pathlib.Path:
        return self.root / "freqs.h5"

    @property
    def out(self) -> pathlib.Path:
        return self.root / "out.h5"

    def write_spec(self, spec: dict | str) -> None:
        self.spec.write_text(spec if isinstance(spec, str) else json.dumps(spec))

    def write_input(self, grid=None, subdomains=None) -> h5py.File:
        """Writes the grid and subdomain table; returns the file, still open for additions."""
        grid = grid if grid is not None else [axis(0, 1, 2, 3)] * 3
        subdomains = subdomains if subdomains is not None else {"d0": [0, 3, 0, 3, 0, 3]}
        f = h5py.File(self.input, "w")
        g = f.create_group("grid")
        for name, values in zip("xyz", grid):
            g[name] = values
        table = f.create_group("subdomains")
        for name, span in subdomains.items():
            table.create_group(name)["span_inds"] = np.asarray(span, dtype=np.int32)
        return f

    def write_freqs(self, freqs=(2e14,)) -> None:
        with h5py.File(self.freqs, "w") as f:
            f.create_group("frequency")["freqs"] = np.asarray(freqs, dtype=np.float32)

    def prepare(self, spec=None, grid=None, subdomains=None, freqs=(2e14,)) -> None:
        self.write_spec(spec if spec is not None else base_spec())
        self.write_input(grid, subdomains).close()
        self.write_freqs(freqs)

    def run(self, scheme: int = 1) -> subprocess.CompletedProcess:
        return run_entry(str(self.spec), str(self.input), str(self.freqs), str(self.out), scheme)


def run_entry(*args) -> subprocess.CompletedProcess:
    """Calls _gencoeffs in a child process; a RuntimeError becomes exit status 7."""
    code = (
        "import sys\n"
        "from orvane_extras._isolated_extension import _gencoeffs\n"
        "try:\n"
        f"    _gencoeffs(*{args!r})\n"
        "except RuntimeError as e:\n"
        "    sys.stdout.write('RuntimeError: ' + str(e))\n"
        "    sys.exit(7)\n"
    )
    return subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=600)


def read_output(path: pathlib.Path) -> dict[str, tuple[np.ndarray, np.ndarray]]:
    with h5py.File(path, "r") as f:
        return {name: (f[name]["eps"][()], f[name]["mu"][()]) for name in f}


def vacuum(shape) -> np.ndarray:
    """Identity tensors of the given leading shape, as 9 complex values."""
    v = np.zeros(tuple(shape) + (9,), dtype=np.complex64)
    v[..., [0, 4, 8]] = 1
    return v


def box(center, span, mat_index, str_index=0, **extra) -> dict:
    s = {
        "type": "Box",
        "x_cent": center[0],
        "y_cent": center[1],
        "z_cent": center[2],
        "x_span": span[0],
        "y_span": span[1],
        "z_span": span[2],
        "mat_index": mat_index,
        "str_index": str_index,
    }
    s.update(extra)
    return s


def slab(lo, hi, mat_index, str_index=0, **extra) -> dict:
    """A box from lo to hi; None on an axis means unbounded (a span of 1000 about the origin)."""
    center, span = [], []
    for a, b in zip(lo, hi):
        a = -500.0 if a is None else a
        b = 500.0 if b is None else b
        center.append((a + b) / 2)
        span.append(b - a)
    return box(center, span, mat_index, str_index, **extra)


def sphere(center, radius, mat_index, str_index=0, **extra) -> dict:
    s = {
        "type": "Sphere",
        "x_cent": center[0],
        "y_cent": center[1],
        "z_cent": center[2],
        "radius": radius,
        "mat_index": mat_index,
        "str_index": str_index,
    }
    s.update(extra)
    return s


def dielectric(eps, sigma=0.0, poles=None) -> dict:
    return {
        "type": "Medium",
        "permittivity": eps,
        "conductivity": sigma,
        "poles": poles if poles is not None else [[], [], []],
    }


def uniform_axis(lo, hi, cells) -> np.ndarray:
    return np.linspace(lo, hi, cells + 1, dtype=np.float32)


def diagonal(eps: np.ndarray) -> np.ndarray:
    """The three diagonal elements of tensors stored as 9 values."""
    return eps[..., [0, 4, 8]]


# --- scenes on a cube of uniform cells --------------------------------------------------------

FREQ = 2e14
# A metal-like medium at FREQ, which "VolumetricAveraging" mixes linearly with what surrounds it:
# eps = 1 + share * (drude_permittivity() - 1), so a run in vacuum shows every component's share.
DRUDE = dielectric(1.0, 0.0, [[[-1e13, 0, -5e16, 0]]] * 3)
VOLUMETRIC = {"metal": {"type": "VolumetricAveraging", "staircase_normal_component": False}}


def drude_permittivity(f=FREQ):
    w = float(np.float32(6.283185307179586 * float(np.float32(f))))
    a, c = complex(-1e13, 0), complex(-5e16, 0)
    return 1 - (c / complex(a.real, a.imag + w) + np.conj(c) / complex(a.real, w - a.imag))


def drude_shares(eps: np.ndarray) -> np.ndarray:
    """The share of DRUDE per cell and diagonal component, from eps values of one frequency."""
    return ((diagonal(eps) - 1) / (drude_permittivity() - 1)).real


def cube_spec(structures, media, extent, methods=None, **top) -> dict:
    """A specification over the cube [0, extent]^3."""
    spec = base_spec()
    spec["simulation_bounds"] = [[0, 0, 0], [extent] * 3]
    spec["medium_list"] = media
    spec["struct_list"] = structures
    if methods:
        spec["subpixel_method"].update(methods)
    spec.update(top)
    return spec


def run_cube(path: pathlib.Path, spec: dict, scheme: int, n: int, subdomains=None, freqs=(FREQ,)):
    """Runs `spec` (over a cube from the origin) on n uniform cells per axis; returns the output."""
    path.mkdir(parents=True, exist_ok=True)
    extent = spec["simulation_bounds"][1][0]
    s = Scenario(path)
    s.prepare(spec=spec, grid=[uniform_axis(0, extent, n)] * 3,
              subdomains=subdomains or {"all": [0, n, 0, n, 0, n]}, freqs=freqs)
    result = s.run(scheme)
    assert result.returncode == 0, result.stderr
    assert result.stderr == ""
    return read_output(s.out)
