"""The command line as a user meets it: real processes, their exit status and what they print."""

from __future__ import annotations

import json
import pathlib
import re
import subprocess
import sys

import h5py
import numpy as np
import pytest

from orvane_extras import inputs as oi

CLI = [sys.executable, "-m", "orvane_extras"]


def cli(*args: object, cwd: pathlib.Path | None = None) -> subprocess.CompletedProcess[str]:
    return subprocess.run(
        [*CLI, *map(str, args)], capture_output=True, text=True, cwd=cwd, timeout=120
    )


def small_device() -> oi.Simulation:
    return oi.Simulation(
        grid=oi.Grid.uniform((-1, -1, -1), (1, 1, 1), cells=8),
        frequencies=[2e14, 3e14],
        structures=[
            oi.Structure(oi.Sphere((0, 0, 0), 0.5), oi.Medium(permittivity=4.0), "sphere"),
            oi.Structure(oi.Box((0.6, 0.6, 0.6), (0.3, 0.3, 0.3)), oi.PEC(), "contact"),
        ],
        subdomains=oi.split(nx=2),
    )


@pytest.fixture(scope="module")
def device(tmp_path_factory: pytest.TempPathFactory) -> oi.InputFiles:
    return small_device().write(tmp_path_factory.mktemp("device"))


def test_run_prints_one_summary_line_and_exits_0(device: oi.InputFiles, tmp_path: pathlib.Path):
    out = tmp_path / "out.h5"
    done = cli("run", *device, out, "--workers", 2, "--threads", 2)
    assert done.returncode == 0, done.stderr
    assert done.stderr == ""  # no bar when standard error is not a terminal
    line = done.stdout.strip()
    assert "\n" not in line
    size = f"{out.stat().st_size / 1e3:.1f} kB"
    pattern = (
        rf"512 cells in 2 subdomains in [0-9.]+ s \([0-9.]+k? cells/s\); "
        rf"{re.escape(str(out))} \({size}\)"
    )
    assert re.fullmatch(pattern, line), line
    with h5py.File(out) as f:
        assert list(f) == ["d0", "d1"]


def test_run_failures_exit_1_with_their_cause(device: oi.InputFiles, tmp_path: pathlib.Path):
    spec = json.loads(pathlib.Path(device.spec).read_text())
    spec["struct_list"][0]["radius"] = -0.5
    bad = tmp_path / "bad.json"
    bad.write_text(json.dumps(spec))
    out = tmp_path / "out.h5"

    checked = cli("run", bad, device.hdf5, device.frequencies, out)
    assert checked.returncode == 1
    assert checked.stdout == ""
    assert checked.stderr.splitlines() == [
        f"error: the inputs have 1 error: {bad}:/struct_list/0/radius: error: radius must not be "
        "negative (got -0.5)",
        "  stage: check",
    ]

    engine = cli("run", bad, device.hdf5, device.frequencies, out, "--no-check")
    assert engine.returncode == 1
    first, *details = engine.stderr.splitlines()
    assert first.startswith(f"error: the specification {bad} did not load: Error: a Sphere's")
    assert details[:2] == ["  stage: engine", "  exit status: 2"]
    assert "  engine's standard error:" in details
    for result in (checked, engine):
        assert "Traceback" not in result.stderr
    assert not out.exists()


@pytest.mark.parametrize(
    ("args", "message"),
    [
        (["--scheme", "3"], "Invalid value for '--scheme': 3 is not in the range 0<=x<=2."),
        (["--threads", "-1"], "Invalid value for '--threads': -1 is not in the range 0<=x<=1024."),
        (["--timeout", "0"], "Invalid value for '--timeout': 0.0 is not in the range x>0."),
    ],
)
def test_run_refuses_bad_options_as_usage_errors(
    device: oi.InputFiles, tmp_path: pathlib.Path, args: list[str], message: str
):
    done = cli("run", *device, tmp_path / "out.h5", *args)
    assert done.returncode == 2
    assert done.stderr.splitlines()[-1] == f"Error: {message}"


def test_run_names_an_input_that_does_not_exist(device: oi.InputFiles, tmp_path: pathlib.Path):
    missing = tmp_path / "nothing.h5"
    done = cli("run", device.spec, missing, device.frequencies, tmp_path / "out.h5")
    assert done.returncode == 2
    assert f"Invalid value for 'HDF5': File '{missing}' does not exist." in done.stderr


def test_check_lists_every_problem_of_a_file_with_two_mistakes(
    device: oi.InputFiles, tmp_path: pathlib.Path
):
    spec = json.loads(pathlib.Path(device.spec).read_text())
    spec["struct_list"][0]["radius"] = -0.5
    spec["struct_list"][1]["type"] = "Boxx"
    bad = tmp_path / "bad.json"
    bad.write_text(json.dumps(spec))
    done = cli("check", bad, device.hdf5, device.frequencies)
    assert done.returncode == 1
    lines = done.stdout.splitlines()
    assert len(lines) == 2
    assert lines[0].startswith(f"{bad}:/struct_list/0/radius: error: ")
    assert lines[1].startswith(f"{bad}:/struct_list/1/type: error: ")
    assert done.stderr == "2 errors, 0 warnings\n"


def test_check_passes_warnings_and_clean_inputs_with_status_0(
    device: oi.InputFiles, tmp_path: pathlib.Path
):
    clean = cli("check", *device)
    assert (clean.returncode, clean.stdout, clean.stderr) == (0, "", "no problems found\n")

    spec = json.loads(pathlib.Path(device.spec).read_text())
    spec["struct_lst"] = spec.pop("struct_list")
    typo = tmp_path / "typo.json"
    typo.write_text(json.dumps(spec))
    warned = cli("check", typo, device.hdf5, device.frequencies)
    assert warned.returncode == 0
    assert any('did you mean "struct_list"' in line for line in warned.stdout.splitlines())
    assert warned.stderr == f"0 errors, {len(warned.stdout.splitlines())} warnings\n"


def test_the_bundled_device_checks_clean(tmp_path: pathlib.Path):
    from orvane_extras import check
    from orvane_extras.example import device as bundled

    assert check(*bundled().write(tmp_path)) == []


def test_the_bundled_bead_is_a_closed_outward_sphere():
    from orvane_extras.example import icosphere

    triangles = icosphere((1.0, 2.0, 3.0), 0.5, level=2)
    assert triangles.shape == (320, 3, 3)
    assert np.allclose(np.linalg.norm(triangles - (1.0, 2.0, 3.0), axis=2), 0.5)
    # Divergence theorem: the signed volume of an outward surface is positive.
    a, b, c = (triangles[:, i] - (1.0, 2.0, 3.0) for i in range(3))
    volume = np.einsum("ij,ij->i", a, np.cross(b, c)).sum() / 6
    assert 0.95 * (4 / 3) * np.pi * 0.5**3 < volume < (4 / 3) * np.pi * 0.5**3


def test_run_draws_a_bar_on_a_terminal(device: oi.InputFiles, tmp_path: pathlib.Path):
    import fcntl
    import os
    import pty
    import struct
    import termios

    main, side = pty.openpty()
    fcntl.ioctl(side, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 100, 0, 0))
    process = subprocess.Popen(
        [*CLI, "run", *map(str, device), str(tmp_path / "out.h5")],
        stdin=side,
        stdout=subprocess.PIPE,
        stderr=side,
    )
    os.close(side)
    seen = b""
    while True:
        try:
            chunk = os.read(main, 4096)
        except OSError:  # the other side closed
            break
        if not chunk:
            break
        seen += chunk
    os.close(main)
    assert process.wait(timeout=60) == 0
    assert process.stdout is not None
    assert process.stdout.read().decode().startswith("512 cells in 2 subdomains")
    assert b"/512 [" in seen and b"cell/s]" in seen  # a bar over the run's cells


@pytest.fixture(scope="module")
def computed(device: oi.InputFiles, tmp_path_factory: pytest.TempPathFactory) -> pathlib.Path:
    out = tmp_path_factory.mktemp("computed") / "out.h5"
    assert cli("run", *device, out).returncode == 0
    return out


def test_show_writes_the_picture_it_names(
    device: oi.InputFiles, computed: pathlib.Path, tmp_path: pathlib.Path
):
    from matplotlib.image import imread

    png = tmp_path / "slice.png"
    args = ["--grid", device.hdf5, "--spec", device.spec, "--component", "zz", "--at", "0"]
    done = cli("show", computed, *args, "-o", png, "--size", "500x400")
    assert (done.returncode, done.stdout, done.stderr) == (0, f"{png}\n", "")
    assert imread(png).shape[:2] == (400, 500)

    default = cli("show", computed, "--grid", device.hdf5)
    assert default.returncode == 0, default.stderr
    assert pathlib.Path(default.stdout.strip()).parent == computed.parent


@pytest.mark.parametrize(
    ("args", "status", "message"),
    [
        (["--at", "0", "--index", "3"], 2, "Error: give --at or --index, not both"),
        (["--size", "big"], 2, "'big' is not WIDTHxHEIGHT in pixels, such as 800x600"),
        (["--component", "xq"], 2, "Invalid value for '--component': 'xq' is not one of"),
        (["--freq", "5"], 1, "error: frequency index 5"),
        (["--subdomain", "d7"], 1, "error: subdomain 'd7'"),
    ],
)
def test_show_refuses_a_slice_it_cannot_draw(
    device: oi.InputFiles, computed: pathlib.Path, args: list[str], status: int, message: str
):
    done = cli("show", computed, "--grid", device.hdf5, *args)
    assert done.returncode == status
    assert message in done.stderr
    assert "Traceback" not in done.stderr


def test_summary_describes_every_subdomain(device: oi.InputFiles, computed: pathlib.Path):
    done = cli("summary", computed, "--grid", device.hdf5)
    assert done.returncode == 0, done.stderr
    lines = done.stdout.splitlines()
    heads = [line for line in lines if not line.startswith(" ")]
    assert [h.split(":")[0] for h in heads] == ["d0", "d1"]
    assert all("4 × 8 × 8 = 256 cells, 2 frequencies" in h for h in heads)
    assert any("PEC" in line and "PEC 0" not in line for line in lines)  # the contact is in d1


def test_example_names_a_directory_it_cannot_write(tmp_path: pathlib.Path):
    blocker = tmp_path / "file"
    blocker.write_text("")
    done = cli("example", blocker / "example")
    assert done.returncode == 1
    assert (
        done.stderr
        == f"error: the input files were not written into {blocker / 'example'}: Not a directory\n"
    )
