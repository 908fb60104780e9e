"""The complete device of the user guide runs as written and gives what the guide says."""

import pathlib
import re

import numpy as np

import orvane_extras

GUIDE = pathlib.Path(__file__).resolve().parents[2] / "docs" / "guide.md"


def device_code() -> str:
    section = GUIDE.read_text().split("## A complete device", 1)[1]
    return re.search(r"```python\n(.*?)```", section, re.S).group(1)


def test_the_guides_device_runs_and_gives_its_media(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    scope: dict = {}
    exec(compile(device_code(), str(GUIDE), "exec"), scope)
    assert orvane_extras.check(*scope["files"]) == []
    centres, eps = scope["centres"], scope["eps_zz"]
    assert eps.shape == centres.shape
    below, inside, above = centres < -0.1, abs(centres - 0.11) < 0.05, centres > 0.4
    np.testing.assert_allclose(eps[below].real, 2.085, rtol=1e-6)
    np.testing.assert_allclose(eps[inside].real, 12.11, rtol=1e-6)
    np.testing.assert_allclose(eps[above], 1.0)
    assert sorted(pathlib.Path("device").iterdir()) == [
        pathlib.Path("device") / n for n in ("coefficients.h5", "freqs.h5", "input.h5", "spec.json")
    ]
