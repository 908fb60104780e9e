"""Runs through the driver: subdomain table, output layout and the handling of bad input."""

import json
import subprocess
import sys

import h5py
import numpy as np
import pytest

from orvane_extras import inputs as oi
from support.scenario import (
    DEFAULT_GRID,
    INTERNAL_ERROR,
    LOAD_ERROR,
    RUN_ERROR,
    Scenario,
    axis,
    base_spec,
    entry,
    make_sparse,
    read_output,
    run_entry,
    vacuum,
    write_custom_data,
)


def test_output_shape_and_vacuum(tmp_path):
    s = Scenario(tmp_path)
    spec = base_spec()
    spec["medium_list"] = [
        {"type": "Medium", "permittivity": 2.25, "conductivity": 0, "poles": [[], [], []]}
    ]
    s.prepare(spec=spec, subdomains={"only": [0, 2, 0, 1, 0, 3]}, freqs=(1e14, 2e14))
    result = s.run()
    assert result.returncode == 0, result.stderr
    assert result.stdout == "" and result.stderr == ""  # no custom_medium group: silence
    out = read_output(s.out)
    eps, mu = out["only"]
    assert eps.shape == mu.shape == (2, 2, 1, 3, 9)
    assert eps.dtype == np.complex64
    np.testing.assert_array_equal(eps, vacuum((2, 2, 1, 3)))
    np.testing.assert_array_equal(mu, vacuum((2, 2, 1, 3)))
    with h5py.File(s.out, "r") as f:
        t = f["only/eps"].id.get_type()  # h5py shows the compound as complex64
        assert t.get_size() == 8
        assert [t.get_member_name(i) for i in range(t.get_nmembers())] == [b"r", b"i"]
        assert [t.get_member_offset(i) for i in range(2)] == [0, 4]


def test_subdomain_table(tmp_path):
    s = Scenario(tmp_path)
    s.write_spec(base_spec())
    with s.write_input(subdomains={"b": [1, 3, 0, 1, 0, 1]}) as f:
        # Eight values: only the first six count.
        f["subdomains"].create_group("a")["span_inds"] = np.array(
            [0, 1, 0, 2, 0, 3, 9, 9], np.int32
        )
        f["subdomains"]["not_a_group"] = np.array([0, 1, 0, 1, 0, 1], np.int32)
    s.write_freqs()
    result = s.run()
    assert result.returncode == 0, result.stderr
    out = read_output(s.out)
    assert sorted(out) == ["a", "b"]
    assert out["a"][0].shape == (1, 1, 2, 3, 9)
    assert out["b"][0].shape == (1, 2, 1, 1, 9)


def test_empty_subdomain_table_gives_an_output_without_groups(tmp_path):
    s = Scenario(tmp_path)
    s.prepare(subdomains={})
    result = s.run()
    assert result.returncode == 0, result.stderr
    with h5py.File(s.out, "r") as f:
        assert list(f) == []


def test_an_existing_output_file_is_replaced(tmp_path):
    s = Scenario(tmp_path)
    s.prepare(subdomains={"new": [0, 1, 0, 1, 0, 1]})
    with h5py.File(s.out, "w") as f:
        f.create_group("old")
    assert s.run().returncode == 0
    assert list(read_output(s.out)) == ["new"]


def test_zero_cell_subdomain(tmp_path):
    s = Scenario(tmp_path)
    s.prepare(subdomains={"flat": [1, 1, 0, 3, 0, 3]})
    assert s.run().returncode == 0
    assert read_output(s.out)["flat"][0].shape == (1, 0, 3, 3, 9)


def test_missing_frequency_group(tmp_path):
    s = Scenario(tmp_path)
    s.prepare()
    with h5py.File(s.freqs, "w") as f:
        f.create_group("other")
    result = s.run()
    assert result.returncode == 1
    assert result.stderr.endswith(INTERNAL_ERROR)
    assert not s.out.exists()


# --- bad input ------------------------------------------------------------------------------


def spec_text(mutate):
    spec = base_spec()
    mutate(spec)
    return json.dumps(spec)


LOAD_FAILURES = {
    "missing key": (spec_text(lambda s: s.pop("run_time")), "key 'run_time' not found"),
    "wrong kind": (
        spec_text(lambda s: s.update(courant="fast")),
        "(/courant) type must be number, but is string",
    ),
    "short array": (
        spec_text(lambda s: s.update(symmetry=[0, 0])),
        "(/symmetry) array index 2 is out of range",
    ),
    "invalid JSON": ('{"version": "2.7.0",', "parse error"),
    "bad medium": (
        spec_text(
            lambda s: s.update(
                medium_list=[
                    {
                        "type": "Medium",
                        "permittivity": [1, 2],
                        "conductivity": [0, 0],
                        "poles": [[], [], []],
                    }
                ]
            )
        ),
        "(/medium_list/0/permittivity) array index 2 is out of range",
    ),
    "short pole": (
        spec_text(
            lambda s: s.update(
                medium_list=[
                    {
                        "type": "Medium",
                        "permittivity": 2,
                        "conductivity": 0,
                        "poles": [[[1, 2, 3]], [], []],
                    }
                ]
            )
        ),
        "(/medium_list/0/poles/0/0) array index 3 is out of range",
    ),
    "unsupported geometry": (
        spec_text(
            lambda s: s.update(
                struct_list=[{"type": "Torus", "name": "ring", "str_index": 5, "mat_index": 0}]
            )
        ),
        "Error: unsupported or malformed geometry type 'Torus'.\n"
        "Error loading structure index 5 (name='ring', type='Torus'): "
        "unsupported or malformed geometry; rejecting simulation.\n",
    ),
    "malformed structure": (
        spec_text(
            lambda s: s.update(
                struct_list=[
                    {
                        "type": "Sphere",
                        "str_index": 3,
                        "mat_index": 0,
                        "x_cent": 0,
                        "y_cent": 0,
                        "z_cent": 0,
                        "radius": "wide",
                    }
                ]
            )
        ),
        "(/struct_list/0/radius) type must be number, but is string\n"
        "Error loading structure index 3 (name='', type='Sphere'): "
        "unsupported or malformed geometry; rejecting simulation.\n",
    ),
}


@pytest.mark.parametrize("case", sorted(LOAD_FAILURES))
def test_load_failures_raise_runtime_error_with_the_reason(case, tmp_path):
    text, fragment = LOAD_FAILURES[case]
    s = Scenario(tmp_path)
    s.prepare()
    s.write_spec(text)
    result = s.run()
    assert result.returncode == 7, result.stderr
    assert result.stdout == f"RuntimeError: {RUN_ERROR}"
    assert fragment in result.stderr
    assert result.stderr.endswith(LOAD_ERROR)
    assert not s.out.exists()


def test_an_unsupported_geometry_writes_exactly_its_two_lines(tmp_path):
    text, lines = LOAD_FAILURES["unsupported geometry"]
    s = Scenario(tmp_path)
    s.prepare()
    s.write_spec(text)
    result = s.run()
    assert result.returncode == 7
    assert result.stderr == lines + LOAD_ERROR


def test_structures_load_and_the_run_completes(tmp_path):
    glass = oi.Medium(permittivity=4)
    moved = oi.Sphere((0, 0, 0), 0.5).translated((1, 1, 1))  # a "Transformed" sphere
    s = Scenario(tmp_path)
    s.write_simulation(
        oi.Simulation(
            grid=DEFAULT_GRID,
            frequencies=[2e14],
            structures=[
                oi.Structure(oi.Box((1.5, 1.5, 1.5), (1, 1, 1)), glass, "slab"),
                oi.Structure(moved, glass, public_index=4),
            ],
        )
    )
    result = s.run()
    assert result.returncode == 0, result.stderr
    assert result.stderr == ""
    assert list(read_output(s.out)) == ["d0"]


def test_missing_specification_file(tmp_path):
    s = Scenario(tmp_path)
    s.prepare()
    result = run_entry(str(tmp_path / "absent.json"), str(s.input), str(s.freqs), str(s.out), 1)
    assert result.returncode == 7
    assert "cannot open simulation specification file" in result.stderr
    assert result.stderr.endswith(LOAD_ERROR)
    assert not s.out.exists()


def grid_with(axis_index, values):
    grid = [axis(0, 1, 2, 3)] * 3
    grid[axis_index] = values
    return grid


# (description, keyword arguments of Scenario.prepare, extra writer, stderr must be exact)
INTERNAL_FAILURES = [
    ("short span", dict(subdomains={"d": [0, 1, 0, 1, 0]}), None, True),
    ("crossed span", dict(subdomains={"d": [0, 1, 2, 1, 0, 1]}), None, True),
    ("span beyond the grid", dict(subdomains={"d": [0, 1, 0, 1, 0, 4]}), None, True),
    ("negative span", dict(subdomains={"d": [-1, 1, 0, 1, 0, 1]}), None, True),
    ("single boundary", dict(grid=grid_with(1, axis(0))), None, True),
    ("flat boundaries", dict(grid=grid_with(0, axis(0, 1, 1, 2))), None, True),
    ("decreasing boundaries", dict(grid=grid_with(2, axis(0, 2, 1, 3))), None, True),
    ("non-finite boundary", dict(grid=grid_with(2, axis(0, 1, np.nan, 3))), None, True),
    ("empty frequency list", dict(freqs=()), None, True),
    ("missing grid group", {}, "drop_grid", False),
    ("missing subdomain table", {}, "drop_subdomains", False),
    ("missing span_inds", {}, "drop_span", False),
    ("float span_inds", {}, "float_span", True),
]


def damage(s, how):
    with h5py.File(s.input, "a") as f:
        if how == "drop_grid":
            del f["grid"]
        elif how == "drop_subdomains":
            del f["subdomains"]
        elif how == "drop_span":
            del f["subdomains/d0/span_inds"]
        elif how == "float_span":
            del f["subdomains/d0/span_inds"]
            f["subdomains/d0/span_inds"] = np.array([0, 1, 0, 1, 0, 1], np.float32)


@pytest.mark.parametrize("case", INTERNAL_FAILURES, ids=[c[0] for c in INTERNAL_FAILURES])
def test_inconsistent_input_takes_the_internal_error_exit(case, tmp_path):
    _, kwargs, how, exact = case
    s = Scenario(tmp_path)
    s.prepare(**kwargs)
    if how:
        damage(s, how)
    result = s.run()
    assert result.returncode == 1
    if exact:
        assert result.stderr == INTERNAL_ERROR
    else:
        assert result.stderr.endswith(INTERNAL_ERROR)
    assert not s.out.exists()


# Runs the command after it in a child and prints, as JSON, the child's exit status, its standard
# output and error, and its peak resident memory in bytes.
MEASURED = """
import json, resource, subprocess, sys
r = subprocess.run(sys.argv[1:], capture_output=True, text=True)
peak = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss * 1024
fields = {"returncode": r.returncode, "stdout": r.stdout, "stderr": r.stderr, "peak": peak}
print(json.dumps(fields))
"""
ENTRY_CHILD = "import sys\nfrom orvane_extras._isolated_extension import _gencoeffs\n" + (
    "_gencoeffs(*sys.argv[1:5], 1)\n"
)
CHECK_CHILD = "import sys\nfrom orvane_extras import check\n" + (
    "for p in check(*sys.argv[1:4]): print(p.location, p.severity.value)\n"
)


def measured(code, *args):
    out = subprocess.run(
        [sys.executable, "-c", MEASURED, sys.executable, "-c", code, *map(str, args)],
        capture_output=True,
        text=True,
        check=True,
    )
    return json.loads(out.stdout)


@pytest.mark.parametrize(
    "path", ["/grid/x", "/custom_medium/custom_0000/eps_inf"], ids=["grid axis", "custom data"]
)
def test_a_dataset_that_claims_a_billion_values_is_refused_before_it_is_read(path, tmp_path):
    spec = base_spec()
    spec["medium_list"] = [{"type": "Custom"}]
    spec["struct_list"] = [entry(oi.Box((1.5, 1.5, 1.5), (1, 1, 1)), 0)]
    s = Scenario(tmp_path)
    s.prepare(spec=spec)
    with h5py.File(s.input, "a") as f:
        write_custom_data(f, (0, 3, 0, 3, 0, 3))
        make_sparse(f, path)  # 4 GB as float32
    assert s.input.stat().st_size < 20_000

    run = measured(ENTRY_CHILD, s.spec, s.input, s.freqs, s.out)
    assert run["returncode"] == 1 and run["stderr"].endswith(INTERNAL_ERROR), run["stderr"]
    assert f"Error: dataset '{path}' holds 1000000000 values, more than " in run["stderr"]
    assert run["peak"] < 200e6
    assert not s.out.exists()

    checked = measured(CHECK_CHILD, s.spec, s.input, s.freqs)
    assert checked["stdout"] == f"{path} error\n", checked["stderr"]
    assert checked["peak"] < 400e6


def test_unwritable_output_is_an_error(tmp_path):
    s = Scenario(tmp_path)
    s.prepare()
    target = tmp_path / "no_such_dir" / "out.h5"
    result = run_entry(str(s.spec), str(s.input), str(s.freqs), str(target), 1)
    assert result.returncode == 7
    assert result.stdout == f"RuntimeError: {RUN_ERROR}"
    assert "cannot create the output file" in result.stderr


# A child that calls _gencoeffs under a resource limit set just above what it uses when the call
# starts: the first subdomain (one cell) fits, the second (10^6 cells: 144 MB of coefficients,
# 72 MB for each dataset written) does not. A RuntimeError becomes exit status 7.
LIMITED_CHILD = """
import resource, signal, sys
from orvane_extras._isolated_extension import _gencoeffs
if sys.argv[1] == "memory":
    status = open("/proc/self/status").read().split("VmSize:")[1]
    size = int(status.split()[0]) * 1024
    resource.setrlimit(resource.RLIMIT_AS, (size + (64 << 20), resource.RLIM_INFINITY))
else:
    signal.signal(signal.SIGXFSZ, signal.SIG_IGN)  # a write past the limit then fails with EFBIG
    resource.setrlimit(resource.RLIMIT_FSIZE, (1 << 20, resource.RLIM_INFINITY))
try:
    _gencoeffs(*sys.argv[2:6], 1)
except RuntimeError:
    sys.exit(7)
"""


@pytest.mark.parametrize(
    "limit, reason",
    [
        ("memory", "Error: not enough memory to compute subdomain 'b'.\n"),
        ("file size", "Error: cannot write the coefficients of subdomain 'b'.\n"),
    ],
)
def test_a_run_that_fails_after_creating_the_output_removes_it(limit, reason, tmp_path):
    s = Scenario(tmp_path)
    s.prepare(
        grid=[np.arange(1001, dtype=np.float32)] * 2 + [axis(0, 1)],
        subdomains={"a": [0, 1, 0, 1, 0, 1], "b": [0, 1000, 0, 1000, 0, 1]},
    )
    paths = [str(p) for p in (s.spec, s.input, s.freqs, s.out)]
    result = subprocess.run(
        [sys.executable, "-c", LIMITED_CHILD, limit, *paths], capture_output=True, text=True
    )
    assert result.returncode == 7, result.stderr
    assert reason in result.stderr
    assert sorted(tmp_path.iterdir()) == sorted([s.spec, s.input, s.freqs])


def test_clip_bounds_outside_the_domain_end_the_process(tmp_path):
    spec = base_spec()
    spec["apply_extrusion_bounds"] = [[True, False, False], [False, False, False]]
    spec["extrusion_clipping_bounds"] = [[-1.5, 0, 0], [0, 0, 0]]
    s = Scenario(tmp_path)
    s.prepare(spec=spec)
    result = s.run()
    assert result.returncode == 1
    assert result.stderr == INTERNAL_ERROR


def test_deeply_nested_json_in_an_unused_key_does_not_exhaust_the_stack(tmp_path):
    s = Scenario(tmp_path)
    s.prepare()
    depth = 1_000_000
    text = json.dumps(base_spec())
    s.write_spec(text[:-1] + ', "notes": ' + "[" * depth + "]" * depth + "}")
    result = s.run()
    assert result.returncode == 0, result.stderr[-500:]
    assert result.stderr == ""
    np.testing.assert_array_equal(read_output(s.out)["d0"][0], vacuum((1, 3, 3, 3)))
