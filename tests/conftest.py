import pathlib
import sys

# Lets the tests import the shared helpers as `support.scenario`.
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
