"""What the task of one share does on a cluster worker: it starts the engine process the local
runner starts, supervises it the same way, and returns how it ended.

The engine never runs in the worker process itself (an inconsistent input ends the process that
runs it). `stop_run`, sent to every worker when a run stops early, kills the engine processes of
that run on the worker; one that starts afterwards is killed as soon as it is started.
"""

from __future__ import annotations

import signal
import threading
import time
from collections import deque
from dataclasses import dataclass

from orvane_extras.runner.process import EngineCall, EngineProcess
from orvane_extras.runner.supervise import DeadlinePassed, supervise

_STOPPED_KEPT = 256

_lock = threading.Lock()
_running: dict[str, set[EngineProcess]] = {}  # the live engine processes of each run
_stopped: deque[str] = deque(maxlen=_STOPPED_KEPT)  # the runs stopped lately


@dataclass(frozen=True, slots=True)
class ShareResult:
    """How the engine process of a share ended: its exit status (minus the signal number), what
    it wrote, the subdomains it reported in order, and whether the task's own deadline ended it."""

    returncode: int
    stdout: str
    stderr: str
    finished: list[str]
    timed_out: bool = False


def progress_topic(run: str) -> str:
    """The event topic on which the tasks of a run name each finished subdomain."""
    return f"orvane-progress-{run}"


class _Processes(list[EngineProcess]):
    """The engine process of one task, registered under its run while it lives."""

    def __init__(self, run: str) -> None:
        super().__init__()
        self._run = run

    def append(self, process: EngineProcess) -> None:
        super().append(process)
        with _lock:
            _running.setdefault(self._run, set()).add(process)
            stopped = self._run in _stopped
        if stopped:
            process.stop()

    def release(self) -> None:
        with _lock:
            live = _running.get(self._run)
            if live is not None:
                live.difference_update(self)
                if not live:
                    del _running[self._run]


def run_share(call: EngineCall, run: str, seconds: float | None) -> ShareResult:
    """Runs the engine on one share (absolute paths on the shared file system) within `seconds`
    of the task's start. Raises OSError when the engine process cannot be started."""
    from distributed import get_worker

    worker = get_worker()
    topic = progress_topic(run)
    deadline = None if seconds is None else time.monotonic() + seconds
    processes = _Processes(run)
    try:
        failed = supervise([call], deadline, lambda name: worker.log_event(topic, name), processes)
    except DeadlinePassed:
        process = processes[0]
        return ShareResult(-signal.SIGKILL, process.stdout_text, process.stderr_text,
                           list(process.finished), timed_out=True)
    finally:
        processes.release()
    process = failed or processes[0]
    assert process.returncode is not None
    return ShareResult(process.returncode, process.stdout_text, process.stderr_text,
                       list(process.finished))


def stop_run(run: str) -> None:
    """Kills the engine processes of `run` on this worker, now and whenever one starts later."""
    with _lock:
        _stopped.append(run)
        live = list(_running.get(run, ()))
    for process in live:
        process.stop()
