"""Runs the shares of a run as tasks on an existing cluster, through a client of its scheduler.

Each task runs `task.run_share` on a worker, which starts the same engine process there as the
local runner starts here; the share inputs and outputs lie on a file system that the workers
share with this process, under absolute paths. Finished subdomains come back as events on a
topic of the run (and in each task's result, in case an event arrives late or not at all).
Every task gets the time left of the run as its own limit; when the run stops early (a failure,
the deadline, an interrupt), the engine processes of its tasks are killed on every worker and the
futures are cancelled.

`distributed` is imported only here and only when a run names a scheduler.
"""

from __future__ import annotations

import dataclasses
import os
import queue
import secrets
import time
from collections.abc import Callable, Sequence
from types import ModuleType, TracebackType
from typing import TYPE_CHECKING, Any

from orvane_extras.runner.process import EngineCall
from orvane_extras.runner.supervise import DeadlinePassed
from orvane_extras.runner.task import ShareResult, progress_topic, run_share, stop_run

if TYPE_CHECKING:
    from distributed import Client, Future

CONNECT_TIMEOUT = 5.0  # seconds to reach the scheduler, and to wait for a first worker
STOP_TIMEOUT = 2.0  # seconds for the tasks of a stopped run to end once their engines are killed
INSTALL_HINT = "pip install orvane_extras[dask]"


class ClusterFailure(Exception):
    """The cluster, not the engine, failed the run (or a task's engine process did not start:
    stage "engine"). The message is one line."""

    def __init__(self, message: str, stage: str = "cluster") -> None:
        super().__init__(message)
        self.stage = stage


def import_distributed() -> ModuleType:
    """The distributed package; raises ClusterFailure saying what to install when it is missing."""
    try:
        import dask  # noqa: F401
        import distributed
    except ImportError as e:
        raise ClusterFailure(
            f"running on a cluster needs the optional packages dask and distributed ({e}): "
            f"{INSTALL_HINT}"
        ) from e
    return distributed


def _one_line(error: BaseException) -> str:
    text = " ".join(str(error).split())
    return f"{type(error).__name__}: {text}" if text else type(error).__name__


class ClusterTask:
    """One share as a task: the subdomains reported so far and, once the task has ended, how its
    engine process ended (read like a local `EngineProcess`)."""

    def __init__(self, call: EngineCall, future: Future[ShareResult]) -> None:
        self.call = call
        self.future = future
        self.finished: list[str] = []
        self.returncode: int | None = None
        self.stdout_text = ""
        self.stderr_text = ""
        self.timed_out = False

    def ended(self, result: ShareResult) -> None:
        self.returncode = result.returncode
        self.stdout_text = result.stdout
        self.stderr_text = result.stderr
        self.finished = list(result.finished)
        self.timed_out = result.timed_out


class Cluster:
    """A client of the scheduler at `address`, closed on leaving the context.

    `shares` is the number of shares to make: `workers`, or with 0 one per worker thread of the
    cluster (waiting up to CONNECT_TIMEOUT for a first worker).
    """

    def __init__(self, address: str, workers: int) -> None:
        distributed = import_distributed()
        self.address = address
        self._run = secrets.token_hex(8)
        try:
            self._client: Client = distributed.Client(
                address, timeout=CONNECT_TIMEOUT, set_as_default=False
            )
        except Exception as e:  # a refused or timed out connection, a bad address, no scheduler
            raise ClusterFailure(
                f"could not connect to the scheduler at {address}: {_one_line(e)}"
            ) from e
        try:
            self.shares = workers or self._worker_threads()
        except BaseException:
            self.close()
            raise

    def __enter__(self) -> Cluster:
        return self

    def __exit__(
        self,
        kind: type[BaseException] | None,
        error: BaseException | None,
        trace: TracebackType | None,
    ) -> None:
        self.close()

    def close(self) -> None:
        try:
            self._client.close(timeout=CONNECT_TIMEOUT)
        except Exception:  # a scheduler that went away needs no goodbye
            pass

    def _worker_threads(self) -> int:
        try:
            self._client.wait_for_workers(1, timeout=CONNECT_TIMEOUT)
            threads = sum(self._client.nthreads().values())
        except Exception as e:
            raise ClusterFailure(
                f"the scheduler at {self.address} has no workers to share the run among "
                f"({_one_line(e)}); start workers, or give workers a number of tasks"
            ) from e
        return max(1, threads)

    def run(
        self,
        calls: Sequence[EngineCall],
        deadline: float | None,
        on_finished: Callable[[str], None],
        tasks: list[ClusterTask],
    ) -> ClusterTask | None:
        """Submits one task per call, appending each to `tasks`, and waits until every task has
        ended well (returns None) or one's engine process has failed (returns that task).

        Raises DeadlinePassed at the deadline and ClusterFailure when a task fails on the
        cluster. However this returns or raises, the tasks still running are stopped first.
        """
        events: queue.SimpleQueue[tuple[str, Any]] = queue.SimpleQueue()
        topic = progress_topic(self._run)
        self._client.subscribe_topic(topic, lambda event: events.put(("progress", event[1])))
        owner: dict[str, int] = {}
        pending: set[int] = set()
        try:
            seconds = None if deadline is None else max(0.0, deadline - time.monotonic())
            for index, call in enumerate(calls):
                future = self._client.submit(
                    run_share,
                    _absolute(call),
                    self._run,
                    seconds,
                    key=f"orvane-share-{self._run}-{index}",
                    pure=False,
                )
                tasks.append(ClusterTask(call, future))
                pending.add(index)
                owner.update((name, index) for name in call.subdomains)
                future.add_done_callback(lambda _, index=index: events.put(("done", index)))
            reported: set[str] = set()

            def report(task: ClusterTask, name: str) -> None:
                if name not in reported:
                    reported.add(name)
                    if name not in task.finished:
                        task.finished.append(name)
                    on_finished(name)

            while pending:
                try:
                    remaining = None if deadline is None else max(0.0, deadline - time.monotonic())
                    kind, value = events.get(timeout=remaining)
                except queue.Empty:
                    raise DeadlinePassed from None
                if kind == "progress":
                    report(tasks[owner.get(str(value), 0)], str(value))
                else:
                    task = tasks[int(value)]
                    task.ended(_result(task))
                    pending.discard(value)
                    for name in task.finished:
                        report(task, name)
                    if task.timed_out:
                        raise DeadlinePassed
                    if task.returncode != 0:
                        return task
                if deadline is not None and time.monotonic() >= deadline:
                    raise DeadlinePassed
            return None
        finally:
            try:
                self._client.unsubscribe_topic(topic)
            except Exception:  # a lost scheduler has forgotten the topic anyway
                pass
            if pending:
                self._stop([tasks[index].future for index in pending])

    def _stop(self, futures: list[Future[ShareResult]]) -> None:
        """Kills the run's engine processes on every worker, gives their tasks a moment to end,
        and cancels what is left (tasks still queued, or on a worker that does not answer)."""
        distributed = import_distributed()
        try:
            self._client.run(stop_run, self._run, on_error="ignore")
            distributed.wait(futures, timeout=STOP_TIMEOUT)
        except Exception:  # a cluster that fails here has lost the tasks too
            pass
        try:
            self._client.cancel(futures, force=True)
        except Exception:
            pass


def _absolute(call: EngineCall) -> EngineCall:
    """The call with absolute paths, the same on every worker of a shared file system (the
    share inputs link to the original input by its absolute path already)."""
    return dataclasses.replace(
        call,
        json_file=os.path.abspath(call.json_file),
        hdf5_file=os.path.abspath(call.hdf5_file),
        frequency_file=os.path.abspath(call.frequency_file),
        file_out=os.path.abspath(call.file_out),
    )


def _result(task: ClusterTask) -> ShareResult:
    future = task.future
    try:
        result = future.result()
    except OSError as e:
        if future.status == "error":  # raised by the task: its engine process did not start
            raise ClusterFailure(
                f"an engine process did not start on a cluster worker: {e}", stage="engine"
            ) from e
        raise ClusterFailure(_task_failed(task, e)) from e
    except Exception as e:
        raise ClusterFailure(_task_failed(task, e)) from e
    if not isinstance(result, ShareResult):
        raise ClusterFailure(_task_failed(task, TypeError(f"it returned {result!r}")))
    return result


def _task_failed(task: ClusterTask, error: BaseException) -> str:
    names = task.call.subdomains
    what = f"subdomain '{names[0]}'" if len(names) == 1 else f"{len(names)} subdomains"
    hint = ""
    if isinstance(error, ImportError):
        hint = " (every worker needs orvane_extras installed, at the version of this process)"
    return f"the task computing {what} failed on the cluster: {_one_line(error)}{hint}"
