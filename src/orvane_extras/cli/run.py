"""`run JSON HDF5 FREQS OUT`: computes the coefficients, with a progress bar and a summary."""

from __future__ import annotations

import time
import warnings
from pathlib import Path

import click

from orvane_extras.cli._common import existing_file, fail, run_failed, threads_option

SHORT = "Compute the coefficients of three input files."


@click.command(short_help=SHORT)
@click.argument("json_file", metavar="JSON", type=existing_file)
@click.argument("hdf5_file", metavar="HDF5", type=existing_file)
@click.argument("frequency_file", metavar="FREQS", type=existing_file)
@click.argument("file_out", metavar="OUT", type=click.Path(dir_okay=False, writable=True))
@click.option(
    "--scheme",
    type=click.IntRange(0, 2),
    default=1,
    show_default=True,
    help="Subpixel scheme: 0, 1 or 2.",
)
@threads_option(default=1)
@click.option(
    "--workers",
    type=click.IntRange(min=0),
    help="Engine processes, each computing a share of the subdomains (0: one per core; "
    "default 1). With --scheduler, the number of tasks (default 0: one per worker thread of "
    "the cluster).",
)
@click.option(
    "--scheduler",
    metavar="ADDRESS",
    help="Run the shares as tasks on the Dask cluster of this scheduler (needs the 'dask' "
    "extra; inputs and output on a file system its workers share).",
)
@click.option(
    "--timeout",
    type=click.FloatRange(min=0, min_open=True),
    metavar="S",
    help="Stop the run after S seconds.",
)
@click.option("--no-check", is_flag=True, help="Skip the check of the inputs before the run.")
def run(
    json_file: str,
    hdf5_file: str,
    frequency_file: str,
    file_out: str,
    scheme: int,
    threads: int,
    workers: int | None,
    scheduler: str | None,
    timeout: float | None,
    no_check: bool,
) -> None:
    """Compute the coefficients of the inputs JSON, HDF5 and FREQS into OUT.

    A progress bar counts the finished subdomains on standard error when it is a terminal; a
    line at the end tells the cells, the subdomains, the time, the speed and the output's size.
    OUT appears only when the run succeeded. Exits with status 0, or 1 with the cause.
    """
    from orvane_extras.errors import GencoeffsError, InputWarning
    from orvane_extras.runner import run as run_engine
    from orvane_extras.runner.report import RunReport

    started = time.monotonic()
    if workers is None:
        workers = 0 if scheduler is not None else 1
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always", InputWarning)
        try:
            output = run_engine(
                json_file,
                hdf5_file,
                frequency_file,
                file_out,
                scheme,
                check=not no_check,
                threads=threads,
                workers=workers,
                timeout=timeout,
                progress=True,
                scheduler=scheduler,
            )
        except GencoeffsError as e:
            _warn(caught)
            run_failed(e)
        except (TypeError, ValueError) as e:
            fail(str(e))
    _warn(caught)
    click.echo(RunReport.of(hdf5_file, Path(output), time.monotonic() - started))


def _warn(caught: list[warnings.WarningMessage]) -> None:
    for warning in caught:
        click.echo(str(warning.message), err=True)
