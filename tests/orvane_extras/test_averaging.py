"""The averaging mode: the builder writes it (exact geometry unless asked otherwise), refuses
what it does not take, and the checker passes what the engine reads and stops what it refuses."""

import json

import pydantic
import pytest

import orvane_extras.runner.process as process_module
from orvane_extras import GencoeffsError, check, run
from orvane_extras import inputs as oi
from support.scenario import DEFAULT_GRID, Scenario, base_spec, read_output


def simulation(**kwargs) -> oi.Simulation:
    glass = oi.Medium(permittivity=4.0)
    return oi.Simulation(
        grid=DEFAULT_GRID,
        frequencies=[2e14],
        structures=[oi.Structure(oi.Sphere((1.5, 1.5, 1.5), 0.8), glass)],
        **kwargs,
    )


@pytest.mark.parametrize(
    "averaging, written",
    [
        (None, {"geometry": "exact", "tensor": False}),
        (oi.Averaging.standard(), {"geometry": "standard", "tensor": False}),
        (oi.Averaging(geometry="standard"), {"geometry": "standard", "tensor": False}),
        (oi.Averaging(tensor=True), {"geometry": "exact", "tensor": True}),
    ],
)
def test_the_builder_writes_both_members(averaging, written, tmp_path):
    sim = simulation() if averaging is None else simulation(averaging=averaging)
    files = sim.write(tmp_path)
    assert json.loads(files.spec.read_text())["averaging"] == written
    assert check(*files) == []


@pytest.mark.parametrize(
    "kwargs, fragments",
    [
        (
            dict(geometri="exact"),
            ["Averaging takes no keyword 'geometri'", 'did you mean "geometry"?'],
        ),
        (dict(geometry="Exact"), ["geometry", "'standard' or 'exact'"]),
        (dict(tensor="maybe"), ["tensor", "valid boolean"]),
    ],
)
def test_the_builder_refuses_what_it_does_not_take(kwargs, fragments):
    with pytest.raises(pydantic.ValidationError) as info:
        oi.Averaging(**kwargs)
    for fragment in fragments:
        assert fragment in str(info.value)


def test_the_modes_run_and_differ_only_where_a_surface_cuts_a_box(tmp_path):
    outputs = {}
    for name, averaging in [
        ("standard", oi.Averaging.standard()),
        ("exact", oi.Averaging()),
    ]:
        s = Scenario(tmp_path / name)
        s.write_simulation(simulation(averaging=averaging))
        result = s.run()
        assert result.returncode == 0, result.stderr
        outputs[name] = read_output(s.out)["d0"][0]
    standard, exact = outputs["standard"], outputs["exact"]
    assert standard.shape == exact.shape
    assert (standard != exact).any()


@pytest.mark.parametrize(
    "value",
    [{}, {"geometry": "standard"}, {"geometry": "exact", "tensor": True}, {"tensor": False}],
    ids=json.dumps,
)
def test_the_checker_passes_every_well_formed_object(value, tmp_path):
    s = Scenario(tmp_path)
    s.prepare(spec={**simulation().spec_document(), "averaging": value})
    assert check(s.spec, s.input, s.freqs) == []


def test_run_stops_a_malformed_object_before_the_engine_and_names_it(tmp_path, monkeypatch):
    s = Scenario(tmp_path)
    s.prepare(spec={**base_spec(), "averaging": {"geometry": "exact", "tensor": "yes"}})
    monkeypatch.setattr(process_module.subprocess, "Popen", None)  # no child may start
    with pytest.raises(GencoeffsError) as info:
        run(s.spec, s.input, s.freqs, s.out)
    e = info.value
    assert e.stage == "check"
    assert [p.location for p in e.problems] == ["/averaging/tensor"]
    assert "/averaging/tensor" in str(e) and '"tensor" of "averaging" must be true or false' in str(
        e
    )
    assert not s.out.exists()


def test_without_the_check_the_engine_refuses_it_with_its_own_line(tmp_path):
    s = Scenario(tmp_path)
    s.prepare(spec={**base_spec(), "averaging": {"geometry": "exact", "tensor": "yes"}})
    with pytest.raises(GencoeffsError) as info:
        run(s.spec, s.input, s.freqs, s.out, check=False)
    e = info.value
    assert e.stage == "engine"
    assert 'Error: "averaging" member "tensor" must be true or false.' in e.stderr
