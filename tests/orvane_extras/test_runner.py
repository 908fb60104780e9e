"""The runner: the engine in child processes, the same output however it is split, and every
failure a GencoeffsError that leaves the caller and the output directory as they were."""

import math
import os
import random
import signal
import subprocess
import sys
import time

import h5py
import numpy as np
import pytest
from runner_scenes import (
    SEVEN,
    assert_same_file,
    child_processes,
    every_geometry_spec,
    is_running,
    listing,
    seven_subdomain_scene,
    slow_scene,
)

import orvane_extras
import orvane_extras.runner.process as process_module
from orvane_extras import GencoeffsError, InputWarning, Problem, ProgressEvent, Severity
from orvane_extras.runner.diagnosis import Failure, Inputs, diagnose
from orvane_extras.runner.partition import split
from orvane_extras.runner.table import SubdomainEntry
from support.scenario import (
    INTERNAL_ERROR,
    Scenario,
    base_spec,
    read_output,
    uniform_axis,
)


def run(s: Scenario, file_out=None, scheme=1, **kwargs):
    kwargs.setdefault("check", False)
    return orvane_extras.run(s.spec, s.input, s.freqs, file_out or s.out, scheme, **kwargs)


@pytest.fixture(autouse=True)
def no_engine_process_outlives_a_test():
    yield
    assert child_processes() == []


# --- the same output however the run is split ----------------------------------------------------


@pytest.mark.parametrize("workers, threads", [(3, 1), (1, 4), (0, 0)])
def test_workers_and_threads_give_the_single_process_output(tmp_path, workers, threads):
    s = seven_subdomain_scene(tmp_path)
    direct = s.run(1)  # _gencoeffs in a child, without the runner
    assert direct.returncode == 0 and direct.stderr == ""
    (tmp_path / "split.h5").write_bytes(b"an older output")
    out = run(s, tmp_path / "split.h5", workers=workers, threads=threads)
    assert out == tmp_path / "split.h5"
    assert_same_file(s.out, out)
    with h5py.File(out, "r") as f:
        assert list(f) == sorted(SEVEN)
    assert listing(tmp_path) == ["freqs.h5", "input.h5", "out.h5", "spec.json", "split.h5"]


@pytest.mark.parametrize("scheme", [0, 1, 2])
def test_every_geometry_type_is_bit_identical_at_one_and_four_threads(tmp_path, scheme):
    # The four-thread run is also split over two processes.
    n = 16
    s = Scenario(tmp_path)
    s.prepare(
        spec=every_geometry_spec(),
        grid=[uniform_axis(0, 4, n)] * 3,
        subdomains={"low": [0, n, 0, n, 0, n // 2], "high": [0, n, 0, n, n // 2, n]},
    )
    one = run(s, tmp_path / "one.h5", scheme, threads=1)
    four = run(s, tmp_path / "four.h5", scheme, threads=4, workers=2)
    assert_same_file(one, four)
    eps = read_output(one)["low"][0]
    assert np.any(eps.real < -1e7)  # the PEC box is there


def test_accepts_str_and_path_like_paths_and_returns_the_output_path(tmp_path):
    s = slow_scene(tmp_path, 4)
    out = orvane_extras.run(str(s.spec), s.input, os.fspath(s.freqs), str(tmp_path / "o.h5"))
    assert out == tmp_path / "o.h5" and out.exists()


# --- arguments ---------------------------------------------------------------------------------

BAD_ARGUMENTS = [
    ({"subpixel_scheme": 3}, ValueError, "subpixel_scheme must be 0, 1 or 2"),
    ({"subpixel_scheme": "1"}, TypeError, "subpixel_scheme must be an int"),
    ({"subpixel_scheme": True}, TypeError, "subpixel_scheme must be an int"),
    ({"threads": -1}, ValueError, "threads must be 0"),
    ({"threads": 5000}, ValueError, "threads must be at most 1024"),
    ({"workers": 1.5}, TypeError, "workers must be an int"),
    ({"timeout": 0}, ValueError, "timeout must be more than 0"),
    ({"timeout": math.nan}, ValueError, "timeout must be more than 0"),
    ({"timeout": "1"}, TypeError, "timeout must be a number"),
    ({"progress": "yes"}, TypeError, "progress must be a callable"),
    ({"check": 1}, TypeError, "check must be a bool"),
    ({"hdf5_file": 5}, TypeError, "hdf5_file must be a str"),
    ({"file_out": "o.h5\0junk"}, ValueError, "file_out must not contain a NUL character"),
    ({"json_file": "spec\udcff.json"}, ValueError, "json_file is not valid UTF-8"),
    # Paths that are there but wrong are faults of the run, found before any child starts.
    ({"json_file": "absent.json"}, GencoeffsError, "absent.json: error: cannot be read"),
    ({"frequency_file": "."}, GencoeffsError, "cannot be opened as an HDF5 file"),
    ({"file_out": "no/such/dir/out.h5"}, GencoeffsError, "does not exist; create it first"),
    ({"file_out": "."}, GencoeffsError, "is a directory; name a file"),
    ({"file_out": "input.h5"}, GencoeffsError, "is one of the input files"),
]


@pytest.mark.parametrize(
    "change, error, fragment", BAD_ARGUMENTS, ids=[str(c[0]) for c in BAD_ARGUMENTS]
)
def test_bad_arguments_are_refused_before_anything_runs(tmp_path, monkeypatch, change, error,
                                                        fragment):
    s = slow_scene(tmp_path, 2)
    monkeypatch.chdir(tmp_path)
    monkeypatch.setattr(process_module.subprocess, "Popen", None)  # no child may start
    args = dict(json_file=s.spec, hdf5_file=s.input, frequency_file=s.freqs, file_out=s.out,
                subpixel_scheme=1)
    args.update(change)
    with pytest.raises(error, match=fragment):
        orvane_extras.run(**args)
    assert not s.out.exists()


# --- the input check ---------------------------------------------------------------------------


def problem(severity, message):
    return Problem(severity, "spec.json", "/struct_list/0", message)


def test_check_errors_stop_the_run_before_any_child(tmp_path, monkeypatch):
    s = slow_scene(tmp_path, 2)
    found = [
        problem(Severity.WARNING, "radius is small"),
        problem(Severity.ERROR, "radius must be positive"),
        problem(Severity.ERROR, "mat_index out of range"),
    ]
    monkeypatch.setattr(orvane_extras.checker, "check", lambda *paths: found)
    monkeypatch.setattr(process_module.subprocess, "Popen", None)
    with pytest.raises(GencoeffsError) as info:
        run(s, check=True)
    e = info.value
    assert e.stage == "check" and e.returncode is None
    assert e.problems == found[1:]
    assert str(e) == (
        "the inputs have 2 errors: spec.json:/struct_list/0: error: radius must be positive "
        "(and 1 more)"
    )
    assert not s.out.exists()


def test_check_warnings_are_issued_and_the_run_goes_on(tmp_path, monkeypatch):
    s = slow_scene(tmp_path, 2)
    found = [problem(Severity.WARNING, "radius is small"), problem(Severity.WARNING, "no source")]
    seen = []

    def check(*paths):
        seen.append(paths)
        return found

    monkeypatch.setattr(orvane_extras.checker, "check", check)
    with pytest.warns(InputWarning) as record:
        run(s, check=True)
    assert [str(w.message) for w in record] == [str(p) for p in found]
    assert seen == [(str(s.spec), str(s.input), str(s.freqs))]
    assert s.out.exists()
    # check=False does not ask the checker at all.
    run(s, check=False)
    assert len(seen) == 1


# --- failures of the engine --------------------------------------------------------------------


def drop(file, path):
    def damage(s):
        with h5py.File(getattr(s, file), "a") as f:
            del f[path]

    return damage


def spec_with(**top):
    def damage(s):
        s.write_spec(dict(base_spec(), **top))

    return damage


def span_past_the_grid(s):
    with h5py.File(s.input, "a") as f:
        del f["subdomains/d0/span_inds"]
        f["subdomains/d0/span_inds"] = np.array([0, 3, 0, 3, 0, 4], np.int32)


TORUS = {"type": "Torus", "name": "ring", "str_index": 5, "mat_index": 0}

# (id, damage, exit status, the message, or its start when it ends with "...")
ENGINE_FAILURES = [
    ("inconsistent input", span_past_the_grid, 1,
     "the engine stopped on an inconsistent input, while checking or computing subdomain 'd0'; "
     "run orvane_extras.check on the three input files to find it"),
    ("missing grid/z", drop("input", "grid/z"), 1,
     "dataset '/grid/z' is missing from {input} (the engine stopped with its internal error)"),
    ("missing frequency group", drop("freqs", "frequency"), 1,
     "group '/frequency' is missing from {freqs} (the engine stopped with its internal error)"),
    ("missing span_inds", drop("input", "subdomains/d0/span_inds"), 1,
     "dataset '/subdomains/d0/span_inds' is missing from {input} (the engine stopped with its "
     "internal error)"),
    ("frequency file not HDF5", lambda s: s.freqs.write_text("frequencies"), 1,
     "{freqs} is not an HDF5 file (the engine stopped with its internal error)"),
    ("value of the wrong kind", spec_with(courant="fast"), 2,
     "the specification {spec} did not load: [json.exception.type_error.302] (/courant) type "
     "must be number, but is string"),
    ("unsupported geometry", spec_with(struct_list=[TORUS]), 2,
     "the specification {spec} did not load: Error: unsupported or malformed geometry type "
     "'Torus'; Error loading structure index 5 (name='ring', type='Torus'): unsupported or "
     "malformed geometry; rejecting simulation."),
    ("invalid JSON", lambda s: s.write_spec('{"version": '), 2,
     "the specification {spec} did not load: [json.exception.parse_error.101] parse error..."),
]


@pytest.mark.parametrize("case", ENGINE_FAILURES, ids=[c[0] for c in ENGINE_FAILURES])
def test_an_engine_failure_is_one_error_naming_its_cause(tmp_path, case):
    _, damage, status, message = case
    s = Scenario(tmp_path)
    s.prepare()
    damage(s)
    with pytest.raises(GencoeffsError) as info:
        run(s)
    e = info.value
    expected = message.format(input=s.input, freqs=s.freqs, spec=s.spec)
    if expected.endswith("..."):
        assert str(e).startswith(expected[:-3])
    else:
        assert str(e) == expected
    assert "\n" not in str(e)
    assert (e.stage, e.returncode, e.signal) == ("engine", status, None)
    assert e.inputs == (str(s.spec), str(s.input), str(s.freqs))
    if status == 1:
        assert e.stderr.endswith(INTERNAL_ERROR)
    else:
        assert e.stderr.endswith("Error loading simulation specification JSON file.\n")
        assert e.subdomain is None
    assert listing(tmp_path) == ["freqs.h5", "input.h5", "spec.json"]


def test_a_child_killed_by_a_signal_reports_it_and_its_subdomain(tmp_path):
    s = slow_scene(tmp_path, 40, {"a": [0, 40, 0, 40, 0, 1], "b": [0, 40, 0, 40, 1, 40]})

    def kill_the_engine(event):
        for pid in child_processes():
            os.kill(pid, signal.SIGKILL)

    with pytest.raises(GencoeffsError) as info:
        run(s, scheme=2, progress=kill_the_engine)
    e = info.value
    assert (e.stage, e.returncode, e.signal, e.subdomain) == ("engine", None, signal.SIGKILL, "b")
    assert str(e) == (
        "the engine process was killed by SIGKILL, likely out of memory, while computing "
        "subdomain 'b'"
    )
    assert listing(tmp_path) == ["freqs.h5", "input.h5", "spec.json"]


def test_a_failing_worker_stops_the_others_and_leaves_the_old_output(tmp_path):
    n = 100
    # "slow" alone takes seconds; "bad" reaches past the grid, which the engine checks first.
    s = slow_scene(tmp_path, n, {"fast": [0, 4, 0, 4, 0, 4], "bad": [0, 4, 0, 4, 0, n + 1],
                                 "slow": [0, n, 0, n, 0, n]})
    s.out.write_bytes(b"the previous output")
    started = time.monotonic()
    with pytest.raises(GencoeffsError) as info:
        run(s, scheme=2, workers=3)
    elapsed = time.monotonic() - started
    e = info.value
    assert (e.stage, e.returncode, e.subdomain) == ("engine", 1, "bad")
    assert e.stderr == INTERNAL_ERROR
    assert elapsed < 1.5
    assert s.out.read_bytes() == b"the previous output"
    assert listing(tmp_path) == ["freqs.h5", "input.h5", "out.h5", "spec.json"]


def test_the_trace_diagnosis_names_the_original_file_when_the_work_is_split(tmp_path):
    s = Scenario(tmp_path)
    s.prepare(subdomains={"d0": [0, 3, 0, 3, 0, 1], "d1": [0, 3, 0, 3, 1, 3]})
    drop("input", "grid/z")(s)
    with pytest.raises(GencoeffsError) as info:
        run(s, workers=2)
    assert str(info.value).startswith(f"dataset '/grid/z' is missing from {s.input} ")
    assert listing(tmp_path) == ["freqs.h5", "input.h5", "spec.json"]


ORPHAN_SCRIPT = """
import os, sys
import orvane_extras
def report(event):
    print("computing", flush=True)
    sys.stdin.readline()  # wait here until killed
orvane_extras.run(*sys.argv[1:5], 2, progress=report)
"""


def test_an_engine_dies_with_a_runner_that_is_killed(tmp_path):
    s = slow_scene(tmp_path, 60, {"a": [0, 60, 0, 60, 0, 1], "b": [0, 60, 0, 60, 1, 60]})
    runner = subprocess.Popen(
        [sys.executable, "-c", ORPHAN_SCRIPT, str(s.spec), str(s.input), str(s.freqs), str(s.out)],
        stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
    )
    try:
        assert runner.stdout.readline() == "computing\n"
        engines = child_processes(runner.pid)
        assert len(engines) == 1
        runner.kill()
        runner.wait()
        deadline = time.monotonic() + 2
        while time.monotonic() < deadline and is_running(engines[0]):
            time.sleep(0.02)
        assert not is_running(engines[0])
    finally:
        runner.kill()
        runner.wait()
        runner.stdin.close()
        runner.stdout.close()


# --- time limit and interrupts -----------------------------------------------------------------


@pytest.mark.parametrize("workers", [1, 2])
def test_a_timeout_ends_the_children_within_a_second_of_the_limit(tmp_path, workers):
    halves = {"low": [0, 120, 0, 120, 0, 60], "high": [0, 120, 0, 120, 60, 120]}
    s = slow_scene(tmp_path, 120, halves)
    started = time.monotonic()
    with pytest.raises(GencoeffsError) as info:
        run(s, scheme=2, workers=workers, timeout=1.0)
    elapsed = time.monotonic() - started
    assert 1.0 <= elapsed < 2.0
    e = info.value
    assert e.stage == "timeout" and e.returncode is None
    assert str(e).startswith("the run took longer than its limit of 1 s and was stopped")
    assert listing(tmp_path) == ["freqs.h5", "input.h5", "spec.json"]


def test_an_interrupt_kills_the_children_and_cleans_up(tmp_path):
    # The interrupt comes as "quick" is reported, while "slow" still computes: at a known point of
    # the run rather than at a moment of the clock.
    s = slow_scene(tmp_path, 100, {"quick": [0, 4, 0, 4, 0, 4], "slow": [0, 100, 0, 100, 0, 100]})
    s.out.write_bytes(b"the previous output")
    interrupted: list[float] = []

    def interrupt(event):
        interrupted.append(time.monotonic())
        os.kill(os.getpid(), signal.SIGINT)

    # As in an interpreter started from a terminal, also where the suite was started with SIGINT
    # ignored (a background job is), which Python then leaves ignored.
    handler = signal.signal(signal.SIGINT, signal.default_int_handler)
    try:
        with pytest.raises(KeyboardInterrupt):
            run(s, scheme=2, workers=2, progress=interrupt)
    finally:
        signal.signal(signal.SIGINT, handler)
    assert len(interrupted) == 1
    assert time.monotonic() - interrupted[0] < 1.0
    assert s.out.read_bytes() == b"the previous output"
    assert listing(tmp_path) == ["freqs.h5", "input.h5", "out.h5", "spec.json"]


# --- progress ----------------------------------------------------------------------------------


@pytest.mark.parametrize("workers", [1, 3])
def test_progress_reports_every_subdomain_once(tmp_path, workers):
    s = seven_subdomain_scene(tmp_path)
    events: list[ProgressEvent] = []
    run(s, workers=workers, progress=events.append)
    assert [e.done for e in events] == list(range(1, 8))
    assert {e.total for e in events} == {7}
    assert sorted(e.subdomain for e in events) == sorted(SEVEN)
    for e in events:
        x0, x1, y0, y1, z0, z1 = SEVEN[e.subdomain]
        assert e.cells == (x1 - x0) * (y1 - y0) * (z1 - z0)
    if workers == 1:
        assert [e.subdomain for e in events] == sorted(SEVEN)


class Terminal:
    """A text stream that says it is a terminal, or not."""

    def __init__(self, tty):
        self.tty, self.text = tty, []

    def isatty(self):
        return self.tty

    def write(self, text):
        self.text.append(text)

    def flush(self):
        pass


@pytest.mark.parametrize("tty", [True, False])
def test_a_progress_bar_only_on_a_terminal(tmp_path, monkeypatch, tty):
    s = seven_subdomain_scene(tmp_path)
    stream = Terminal(tty)
    monkeypatch.setattr("sys.stderr", stream)
    run(s, progress=True)
    shown = "".join(stream.text)
    assert ("cell" in shown) is tty  # the bar counts cells
    assert bool(shown) is tty


# --- the pieces that need no engine --------------------------------------------------------------


def test_shares_keep_table_order_and_balance_the_cells():
    rng = random.Random(5)
    for _ in range(200):
        entries = [SubdomainEntry(f"s{i:02d}", rng.choice([0, 1, 5, 40, 300]))
                   for i in range(rng.randint(1, 12))]
        count = rng.randint(1, 6)
        shares = split(entries, count)
        assert 1 <= len(shares) <= min(count, len(entries))
        assert all(shares)
        assert sorted(e.name for share in shares for e in share) == [e.name for e in entries]
        for share in shares:
            assert share == sorted(share, key=entries.index)
        loads = [sum(e.cells for e in share) for share in shares]
        mean = sum(e.cells for e in entries) / len(shares)
        assert max(loads) <= mean + max(e.cells for e in entries)
    sizes = [SubdomainEntry(n, c) for n, c in [("a", 5), ("b", 1), ("c", 4), ("d", 2), ("e", 3)]]
    # Largest first onto the lighter share: a | c, e | c+e, d | a+d, b | (tie: the first).
    assert [[e.name for e in share] for share in split(sizes, 2)] == [["a", "b", "d"], ["c", "e"]]


# Statuses that whole runs cannot easily produce.
OTHER_FAILURES = [
    (Failure(-signal.SIGSEGV, "", "", "d1", True),
     "the engine process was killed by SIGSEGV, the engine crashed, while computing "
     "subdomain 'd1'"),
    (Failure(-signal.SIGKILL, "", "Warning: getting close to exhausting RAM, may crash\n"),
     "the engine process was killed by SIGKILL, out of memory: the engine had warned that memory "
     "was running low"),
    (Failure(3, "Traceback (most recent call last):\n  ...\nImportError: no engine\n", ""),
     "the engine process failed before the engine ran: ImportError: no engine"),
    (Failure(2, "Error: cannot create the output file '/x/.o.h5.1.part'.\n", ""),
     "the engine reported an error: Error: cannot create the output file '/x/.o.h5.1.part'."),
    (Failure(9, "", ""), "the engine process exited with status 9"),
]


@pytest.mark.parametrize("failure, message", OTHER_FAILURES)
def test_other_failures_are_named(failure, message):
    assert diagnose(failure, Inputs("s.json", "i.h5", "f.h5")) == message
