"""Waits for engine processes: reads their pipes, reports finished subdomains, keeps the deadline,
and stops every process at the first failure."""

from __future__ import annotations

import os
import selectors
import subprocess
import time
from collections.abc import Callable, Sequence

from orvane_extras.runner.process import EngineCall, EngineProcess

_CHUNK = 1 << 16


class DeadlinePassed(Exception):
    """The run reached its time limit; every process has been killed."""


def _remaining(deadline: float | None) -> float | None:
    return None if deadline is None else max(0.0, deadline - time.monotonic())


def supervise(
    calls: Sequence[EngineCall],
    deadline: float | None,
    on_finished: Callable[[str], None],
    processes: list[EngineProcess],
) -> EngineProcess | None:
    """Starts one engine process per call, appending each to `processes`, and runs until every
    process has exited (returns None) or one has failed (returns it).

    `on_finished` is called with the name of every subdomain a process reports, as the reports
    arrive. `deadline` is a `time.monotonic()` value; reaching it raises `DeadlinePassed`.
    However this returns or raises (a failure, the deadline, an interrupt, an exception of
    `on_finished`), every process that still runs is killed and reaped first.
    """
    selector = selectors.DefaultSelector()
    try:
        for call in calls:
            processes.append(EngineProcess(call))
        open_streams = {process: set(process.streams()) for process in processes}
        for process in processes:
            for fd in process.streams():
                selector.register(fd, selectors.EVENT_READ, process)
        running = list(processes)
        while running:
            for key, _ in selector.select(_remaining(deadline)):
                process = key.data
                data = os.read(key.fd, _CHUNK)
                if data:
                    for name in process.take(key.fd, data):
                        on_finished(name)
                else:
                    selector.unregister(key.fd)
                    open_streams[process].discard(key.fd)
            if deadline is not None and time.monotonic() >= deadline:
                raise DeadlinePassed
            # A process that closed all its pipes has exited (or is about to).
            for process in [p for p in running if not open_streams[p]]:
                try:
                    status = process.wait(_remaining(deadline))
                except subprocess.TimeoutExpired:
                    raise DeadlinePassed from None
                running.remove(process)
                if status != 0:
                    return process
        return None
    finally:
        selector.close()
        for process in processes:
            process.kill()
