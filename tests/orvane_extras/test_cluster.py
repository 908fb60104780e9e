"""The runner's shares as tasks on a cluster: the engine runs in a child of each worker, the
output equals a single-process run, and every failure is the runner's own GencoeffsError."""

import os
import socket
import subprocess
import sys
import time

import h5py
import pytest
from runner_scenes import (
    SEVEN,
    assert_same_file,
    child_processes,
    listing,
    seven_subdomain_scene,
    slow_scene,
)

import orvane_extras
import orvane_extras.runner.process as process_module
from orvane_extras import GencoeffsError, ProgressEvent
from orvane_extras import inputs as oi
from orvane_extras.runner import cluster as cluster_module
from support.scenario import INTERNAL_ERROR, Scenario

distributed = pytest.importorskip("distributed")

INPUTS = ["freqs.h5", "input.h5", "spec.json"]


# The cluster runs in a process of its own, as an existing cluster would: its processes (the
# workers, and the helper processes of their start) are then not children of the tests.
CLUSTER_SCRIPT = """
import sys
import distributed
if __name__ == "__main__":
    with distributed.LocalCluster(n_workers=2, processes=True, threads_per_worker=1,
                                  dashboard_address=None) as cluster:
        print(cluster.scheduler_address, flush=True)
        sys.stdin.read()  # until the tests close it
"""


class Workers:
    """A local cluster of two worker processes, one thread each, and the process ids of its
    workers (the parents of the engine processes)."""

    def __init__(self) -> None:
        self.process = subprocess.Popen(
            [sys.executable, "-c", CLUSTER_SCRIPT],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
        )
        self.address = self.process.stdout.readline().strip()
        assert self.address.startswith("tcp://"), "the cluster did not start"
        with distributed.Client(self.address, set_as_default=False) as client:
            self.pids = sorted(client.run(os.getpid).values())

    def close(self) -> None:
        self.process.stdin.close()
        self.process.wait(timeout=30)
        self.process.stdout.close()

    def engines(self) -> list[int]:
        return [pid for worker in self.pids for pid in child_processes(worker)]


@pytest.fixture(scope="module")
def workers():
    w = Workers()
    yield w
    w.close()


@pytest.fixture(autouse=True)
def no_engine_outlives_a_test_and_no_worker_dies(workers):
    yield
    assert workers.engines() == []
    assert child_processes() == [workers.process.pid]
    with distributed.Client(workers.address, set_as_default=False) as client:
        assert sorted(client.run(os.getpid).values()) == workers.pids


def run(s: Scenario, file_out=None, scheme=1, **kwargs):
    kwargs.setdefault("check", False)
    return orvane_extras.run(s.spec, s.input, s.freqs, file_out or s.out, scheme, **kwargs)


def builder_scene(root) -> Scenario:
    """A substrate, a dispersive sphere and a PEC block on 16^3 cells in six subdomains."""
    substrate = oi.Box((0, 0, -0.75), (oi.inf, oi.inf, 0.5))
    sim = oi.Simulation(
        grid=oi.Grid.uniform((-1, -1, -1), (1, 1, 1), cells=16),
        frequencies=[1.9e14, 2.1e14],
        structures=[
            oi.Structure(substrate, oi.Medium(permittivity=2.25)),
            oi.Structure(oi.Sphere((0, 0, 0.2), 0.4), oi.Drude(1.0, omega_p=1.2e16, gamma=1e14)),
            oi.Structure(oi.Box((0.6, 0, 0), (0.2, 0.2, 0.2)), oi.PEC()),
        ],
        subdomains=oi.split(nx=2, nz=3),
    )
    s = Scenario(root)
    s.write_simulation(sim)
    return s


# --- the same output as one process ------------------------------------------------------------


@pytest.mark.parametrize(
    "tasks, threads, relative",
    [(2, 1, False), (5, 2, False), (1, 1, True), (0, 1, False)],
    ids=["a task per worker", "more tasks than workers", "one task, relative paths",
         "0: one per worker thread"],
)
def test_tasks_give_the_single_process_output(tmp_path, monkeypatch, workers, tasks, threads,
                                              relative):
    s = builder_scene(tmp_path)
    direct = s.run(1)
    assert direct.returncode == 0 and direct.stderr == ""
    out = tmp_path / "cluster.h5"
    if relative:  # the workers' working directory is another one
        monkeypatch.chdir(tmp_path)
        paths = ("spec.json", "input.h5", "freqs.h5", "cluster.h5")
    else:
        paths = (s.spec, s.input, s.freqs, out)
    result = orvane_extras.run(*paths, check=False, workers=tasks, threads=threads,
                               scheduler=workers.address)
    assert result.resolve() == out
    assert_same_file(s.out, out)
    with h5py.File(out, "r") as f:
        assert list(f) == [f"d{i}" for i in range(6)]
    assert listing(tmp_path) == ["cluster.h5", "freqs.h5", "input.h5", "out.h5", "spec.json"]


def test_progress_reports_every_subdomain_once(tmp_path, workers):
    s = seven_subdomain_scene(tmp_path)
    events: list[ProgressEvent] = []
    run(s, workers=3, progress=events.append, scheduler=workers.address)
    assert [e.done for e in events] == list(range(1, 8))
    assert {e.total for e in events} == {7}
    assert sorted(e.subdomain for e in events) == sorted(SEVEN)
    for e in events:
        x0, x1, y0, y1, z0, z1 = SEVEN[e.subdomain]
        assert e.cells == (x1 - x0) * (y1 - y0) * (z1 - z0)


# --- failures ----------------------------------------------------------------------------------


@pytest.mark.parametrize("damage", ["bad span", "missing grid/z"])
def test_a_failing_task_is_the_runners_engine_error_and_stops_the_others(tmp_path, workers,
                                                                          damage):
    n = 100
    # Two tasks: "slow" takes seconds, and "bad" stops at once, reaching past the grid.
    spans = {"bad": [0, 4, 0, 4, 0, n + 1], "slow": [0, n, 0, n, 0, n]}
    if damage != "bad span":
        spans["bad"] = [0, 4, 0, 4, 4, 8]
    s = slow_scene(tmp_path, n, spans)
    if damage == "missing grid/z":
        with h5py.File(s.input, "a") as f:
            del f["grid/z"]
    s.out.write_bytes(b"the previous output")
    started = time.monotonic()
    with pytest.raises(GencoeffsError) as info:
        run(s, scheme=2, workers=2, scheduler=workers.address)
    elapsed = time.monotonic() - started
    e = info.value
    assert (e.stage, e.returncode, e.signal) == ("engine", 1, None)
    assert e.stderr.endswith(INTERNAL_ERROR)
    if damage == "bad span":
        assert e.subdomain == "bad"
        assert str(e) == (
            "the engine stopped on an inconsistent input, while checking or computing subdomain "
            "'bad'; run orvane_extras.check on the three input files to find it"
        )
    else:  # the trace names the original input, not the share's
        assert str(e) == (
            f"dataset '/grid/z' is missing from {s.input} (the engine stopped with its internal "
            "error)"
        )
    assert elapsed < 2
    assert s.out.read_bytes() == b"the previous output"
    assert listing(tmp_path) == ["freqs.h5", "input.h5", "out.h5", "spec.json"]


def test_a_timeout_kills_the_engines_on_the_workers(tmp_path, workers):
    halves = {"low": [0, 120, 0, 120, 0, 60], "high": [0, 120, 0, 120, 60, 120]}
    s = slow_scene(tmp_path, 120, halves)
    started = time.monotonic()
    with pytest.raises(GencoeffsError) as info:
        run(s, scheme=2, workers=2, timeout=1.5, scheduler=workers.address)
    elapsed = time.monotonic() - started
    assert 1.5 <= elapsed < 3.0
    e = info.value
    assert e.stage == "timeout" and e.returncode is None
    assert str(e).startswith("the run took longer than its limit of 1.5 s and was stopped")
    assert listing(tmp_path) == INPUTS


def free_port() -> int:
    with socket.socket() as sock:
        sock.bind(("127.0.0.1", 0))
        return sock.getsockname()[1]


def test_an_unreachable_scheduler_is_a_cluster_error_within_the_connect_timeout(tmp_path):
    s = slow_scene(tmp_path, 4)
    address = f"tcp://127.0.0.1:{free_port()}"
    started = time.monotonic()
    with pytest.raises(GencoeffsError) as info:
        run(s, scheduler=address)
    assert time.monotonic() - started < cluster_module.CONNECT_TIMEOUT + 2
    e = info.value
    assert e.stage == "cluster"
    assert str(e).startswith(f"could not connect to the scheduler at {address}: ")
    assert "\n" not in str(e)
    assert listing(tmp_path) == INPUTS


@pytest.mark.parametrize(
    "scheduler, error, fragment",
    [
        (8786, TypeError, "scheduler must be an address"),
        (" ", ValueError, "scheduler is empty"),
        ("tcp://127.0.0.1:8786", GencoeffsError, r"pip install orvane_extras\[dask\]"),
    ],
    ids=["not text", "empty", "packages missing"],
)
def test_refused_before_anything_runs(tmp_path, monkeypatch, scheduler, error, fragment):
    s = slow_scene(tmp_path, 2)
    monkeypatch.setattr(process_module.subprocess, "Popen", None)  # no child may start
    monkeypatch.setitem(sys.modules, "distributed", None)  # an import of it fails
    with pytest.raises(error, match=fragment) as info:
        run(s, scheduler=scheduler)
    if error is GencoeffsError:
        assert info.value.stage == "cluster"
    assert listing(tmp_path) == INPUTS


def test_the_package_and_its_runner_import_without_the_cluster_packages():
    code = (
        "import sys, orvane_extras\n"
        "orvane_extras.run\n"
        "assert not {'dask', 'distributed'} & set(sys.modules), sorted(sys.modules)\n"
    )
    subprocess.run([sys.executable, "-c", code], check=True)


def test_the_command_line_runs_on_the_cluster(tmp_path, workers):
    s = builder_scene(tmp_path)
    assert s.run(1).returncode == 0
    out = tmp_path / "cluster.h5"
    command = [sys.executable, "-m", "orvane_extras", "run", s.spec, s.input, s.freqs, out]
    done = subprocess.run([*command, "--scheduler", workers.address], capture_output=True,
                          text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    assert done.stdout.startswith("4,096 cells in 6 subdomains in ")
    assert_same_file(s.out, out)
