"""`summary OUT`: what each subdomain of an output holds."""

from __future__ import annotations

import click

from orvane_extras.cli._common import existing_file, fail

SHORT = "Describe each subdomain of an output."


@click.command(short_help=SHORT)
@click.argument("output", metavar="OUT", type=existing_file)
@click.option(
    "--grid",
    "grid",
    metavar="HDF5",
    type=existing_file,
    help="The run's grid and subdomain file, for the extent of each subdomain in µm.",
)
def summary(output: str, grid: str | None) -> None:
    """Per subdomain of OUT: its cells, frequencies, cells that are not vacuum, PEC cells, and
    the range of the real part of each diagonal component of ε and µ (PEC left out)."""
    from orvane_extras import viewing

    try:
        summaries = viewing.summary(output, grid)
    except (ValueError, OSError) as e:
        fail(str(e))
    click.echo(viewing.format_summary(summaries))
