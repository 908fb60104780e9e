"""`check JSON HDF5 FREQS`: every problem of the three input files, one per line."""

from __future__ import annotations

import sys

import click

from orvane_extras.cli._common import existing_file

SHORT = "Report every problem of three input files."


@click.command(short_help=SHORT)
@click.argument("json_file", metavar="JSON", type=existing_file)
@click.argument("hdf5_file", metavar="HDF5", type=existing_file)
@click.argument("frequency_file", metavar="FREQS", type=existing_file)
def check(json_file: str, hdf5_file: str, frequency_file: str) -> None:
    """Check the specification JSON, the grid and subdomain file HDF5 and the frequency file
    FREQS: print each problem with its file, its location and how to fix it.

    Exits with status 0 when there is no error (warnings only, or nothing), 1 otherwise.
    """
    from orvane_extras.checker import check as check_inputs

    problems = check_inputs(json_file, hdf5_file, frequency_file)
    for problem in problems:
        click.echo(str(problem))
    errors = sum(problem.is_error for problem in problems)
    warnings = len(problems) - errors
    if problems:
        click.echo(f"{_count(errors, 'error')}, {_count(warnings, 'warning')}", err=True)
    else:
        click.echo("no problems found", err=True)
    sys.exit(1 if errors else 0)


def _count(n: int, what: str) -> str:
    return f"{n} {what}{'' if n == 1 else 's'}"
