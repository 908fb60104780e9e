"""Runs the engine in child processes: never in the caller's.

`run` checks its arguments and (unless told not to) the inputs, then computes the coefficients
in one child interpreter, or in several that each take a share of the subdomain table (here, or
as tasks on the workers of a cluster), and puts the output file in place only when every child
succeeded. Every failure is a `GencoeffsError`; an interrupt of the caller kills the children
and propagates as it came.
"""

from __future__ import annotations

import signal
import sys
import time
import warnings
from collections.abc import Iterator, Sequence
from contextlib import contextmanager
from pathlib import Path

from orvane_extras import checker
from orvane_extras.errors import GencoeffsError, InputWarning
from orvane_extras.problems import Problem, errors
from orvane_extras.runner.arguments import PathLike, ProgressRequest, RunRequest, validate
from orvane_extras.runner.cluster import Cluster, ClusterFailure, ClusterTask
from orvane_extras.runner.diagnosis import Inputs, diagnose, failure_of
from orvane_extras.runner.merge import merge_outputs
from orvane_extras.runner.partition import split, write_share_input
from orvane_extras.runner.process import EngineCall, EngineProcess, EngineRun
from orvane_extras.runner.progress import Progress, ProgressEvent
from orvane_extras.runner.scratch import Scratch
from orvane_extras.runner.supervise import DeadlinePassed, supervise
from orvane_extras.runner.table import SubdomainEntry, UnreadableTable, read_table

__all__ = ["ProgressEvent", "run"]


def run(
    json_file: PathLike,
    hdf5_file: PathLike,
    frequency_file: PathLike,
    file_out: PathLike,
    subpixel_scheme: int = 1,
    *,
    check: bool = True,
    threads: int = 1,
    workers: int = 1,
    timeout: float | None = None,
    progress: ProgressRequest = None,
    scheduler: str | None = None,
) -> Path:
    """Computes the coefficients of the three input files into `file_out`; returns its path.

    - `subpixel_scheme`: 0, 1 or 2, as for the engine.
    - `check`: first run `orvane_extras.check` on the inputs; its errors raise
      `GencoeffsError(stage="check")` before any child starts, its warnings are issued as
      `InputWarning`s.
    - `threads`: threads of each engine process (0: one per core).
    - `workers`: engine processes, each computing a share of the subdomains balanced by cell
      count (0: one per core); their outputs are merged in table order into the same file a
      single process writes.
    - `timeout`: seconds for the whole run, counted from this call; when they pass while the
      engine runs, the children are killed and `GencoeffsError(stage="timeout")` is raised
      (the merge after all children succeeded is not cut short).
    - `progress`: a callable given a `ProgressEvent` per finished subdomain, in the order they
      finish, or True for a progress bar on standard error when it is a terminal. An exception
      raised by the callable stops the run like an interrupt and propagates unchanged.
    - `scheduler`: the address of the scheduler of a running cluster ("tcp://host:8786"), or
      None to run here. With an address, each share is one task, which starts the engine
      process on its worker (with `threads` threads); `workers` is then the number of tasks
      (0: one per worker thread of the cluster). The inputs and the directory of `file_out` must
      be on a file system that the workers share, under the same paths. The cluster's own
      failures (no scheduler within a few seconds, a lost task, dask and distributed not
      installed: `pip install orvane_extras[dask]`) raise `GencoeffsError(stage="cluster")`.

    `file_out` is written only by a successful run, by renaming a complete temporary file onto
    it; after a failure an existing `file_out` is as it was, and no temporary file remains.
    Raises TypeError or ValueError for bad arguments (before anything runs) and GencoeffsError
    for every failure of the run.
    """
    started = time.monotonic()
    request = validate(
        json_file,
        hdf5_file,
        frequency_file,
        file_out,
        subpixel_scheme,
        check=check,
        threads=threads,
        workers=workers,
        timeout=timeout,
        progress=progress,
        scheduler=scheduler,
    )
    deadline = None if request.timeout is None else started + request.timeout
    problems = _checked(request)
    try:
        table: list[SubdomainEntry] | None = read_table(request.hdf5_file)
    except UnreadableTable:
        table = None  # one child on the original input, so the engine reports it
    with (
        Scratch(request.file_out) as scratch,
        Progress(request.progress, table or []) as bar,
        _connected(request, problems) as cluster,
    ):
        shares = request.workers if cluster is None else cluster.shares
        calls = _plan(request, table, shares, scratch, problems)
        processes: list[EngineProcess] = []
        tasks: list[ClusterTask] = []
        try:
            if cluster is None:
                failed: EngineRun | None = supervise(calls, deadline, bar.finished, processes)
            else:
                failed = cluster.run(calls, deadline, bar.finished, tasks)
        except DeadlinePassed:
            raise _timed_out(request, calls, [*processes, *tasks], problems) from None
        except OSError as e:
            message = f"an engine process did not start: {e}"
            raise _error(request, problems, "engine", message) from e
        except ClusterFailure as e:
            raise _error(request, problems, e.stage, str(e)) from e
        if failed is not None:
            raise _engine_failed(request, failed, problems)
        if len(calls) > 1:
            _merge(request, table or [], calls, scratch.output(), problems)
        try:
            scratch.publish()
        except OSError as e:
            message = f"the output was not put in place: {e}"
            raise _error(request, problems, "output", message) from e
    _pass_on_messages([*processes, *tasks])
    return request.file_out


@contextmanager
def _connected(request: RunRequest, problems: list[Problem]) -> Iterator[Cluster | None]:
    """A client of the run's scheduler while the run lasts, or None to run here."""
    if request.scheduler is None:
        yield None
        return
    try:
        cluster = Cluster(request.scheduler, request.workers)
    except ClusterFailure as e:
        raise _error(request, problems, e.stage, str(e)) from e
    with cluster:
        yield cluster


def _checked(request: RunRequest) -> list[Problem]:
    """The warnings of the input check (issued as InputWarning); raises for its errors."""
    if not request.check:
        return []
    problems = checker.check(*request.inputs)
    found = errors(problems)
    if found:
        more = f" (and {len(found) - 1} more)" if len(found) > 1 else ""
        raise GencoeffsError(
            f"the inputs have {len(found)} error{'s' if len(found) > 1 else ''}: {found[0]}{more}",
            stage="check",
            problems=found,
            inputs=request.inputs,
        )
    for problem in problems:
        warnings.warn(InputWarning(str(problem)), stacklevel=3)
    return problems


def _plan(
    request: RunRequest,
    table: Sequence[SubdomainEntry] | None,
    count: int,
    scratch: Scratch,
    problems: list[Problem],
) -> list[EngineCall]:
    """One call on the original input, or one per share (at most `count`) on a share input
    file."""
    shares = split(table, count) if table else []
    try:
        if len(shares) <= 1:
            names = [entry.name for entry in table or []]
            return [_call(request, request.hdf5_file, str(scratch.output()), names)]
        directory = scratch.directory()
        scratch.output()  # reserved now, so the merge has its place
        calls = []
        for index, share in enumerate(shares):
            names = [entry.name for entry in share]
            share_input = directory / f"input-{index}.h5"
            write_share_input(request.hdf5_file, str(share_input), names)
            share_output = directory / f"output-{index}.h5"
            calls.append(_call(request, str(share_input), str(share_output), names))
        return calls
    except OSError as e:
        message = f"the temporary files were not written: {e}"
        raise _error(request, problems, "output", message) from e


def _call(request: RunRequest, hdf5_file: str, file_out: str, names: list[str]) -> EngineCall:
    return EngineCall(
        json_file=request.json_file,
        hdf5_file=hdf5_file,
        frequency_file=request.frequency_file,
        file_out=file_out,
        scheme=request.scheme,
        threads=request.threads,
        subdomains=names,
    )


def _merge(
    request: RunRequest,
    table: Sequence[SubdomainEntry],
    calls: Sequence[EngineCall],
    target: Path,
    problems: list[Problem],
) -> None:
    sources = {name: call.file_out for call in calls for name in call.subdomains}
    try:
        merge_outputs(sources, [entry.name for entry in table], str(target))
    except (OSError, KeyError) as e:
        message = f"the outputs of {len(calls)} engine processes were not merged: {e}"
        raise _error(request, problems, "merge", message) from e


def _error(
    request: RunRequest, problems: list[Problem], stage: str, message: str
) -> GencoeffsError:
    return GencoeffsError(message, stage=stage, problems=problems, inputs=request.inputs)


def _engine_failed(
    request: RunRequest, process: EngineRun, problems: list[Problem]
) -> GencoeffsError:
    status = process.returncode
    assert status is not None
    failure = failure_of(
        status,
        process.stderr_text,
        process.stdout_text,
        process.call.subdomains,
        process.finished,
    )
    return GencoeffsError(
        diagnose(failure, Inputs(*request.inputs)),
        stage="engine",
        returncode=status if status >= 0 else None,
        signal=-status if status < 0 else None,
        stderr=failure.stderr,
        stdout=failure.stdout,
        problems=problems,
        inputs=request.inputs,
        subdomain=failure.subdomain,
    )


def _timed_out(
    request: RunRequest,
    calls: Sequence[EngineCall],
    processes: Sequence[EngineRun],
    problems: list[Problem],
) -> GencoeffsError:
    total = sum(len(call.subdomains) for call in calls)
    done = sum(len(process.finished) for process in processes)
    subdomain = None
    if len(processes) == 1:
        p = processes[0]
        killed = -signal.SIGKILL
        subdomain = failure_of(killed, p.stderr_text, "", p.call.subdomains, p.finished).subdomain
    where = f" while computing subdomain '{subdomain}'" if subdomain else ""
    counted = f", after {done} of {total} subdomains" if total else ""
    return GencoeffsError(
        f"the run took longer than its limit of {request.timeout:g} s and was stopped"
        f"{where}{counted}",
        stage="timeout",
        stderr="".join(p.stderr_text for p in processes),
        stdout="".join(p.stdout_text for p in processes),
        problems=problems,
        inputs=request.inputs,
        subdomain=subdomain,
    )


def _pass_on_messages(processes: Sequence[EngineRun]) -> None:
    """What the engine printed on a successful run (its memory warning, a tolerated HDF5
    diagnostic) reaches the caller's streams, as if it had run in the caller's process."""
    for process in processes:
        if process.stdout_text:
            sys.stdout.write(process.stdout_text)
        if process.stderr_text:
            sys.stderr.write(process.stderr_text)
