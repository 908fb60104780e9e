"""`python -m orvane_extras`: the command line."""

from orvane_extras.cli import main

main(prog_name="python -m orvane_extras")
