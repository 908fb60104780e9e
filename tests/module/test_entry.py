"""The extension module and the argument checks of _gencoeffs."""

import shutil
import subprocess

import pytest

import orvane_extras._isolated_extension as ext
from support.scenario import INTERNAL_ERROR, RUN_ERROR, Scenario


def test_module_definition():
    assert ext.__name__ == "orvane_extras._isolated_extension"
    assert ext.__doc__ == "Subprocess-only feature extension for Orvane extras."
    assert ext._gencoeffs.__doc__ == "Run local subpixel gencoeffs."
    assert [n for n in dir(ext) if not n.startswith("__")] == ["_gencoeffs"]


def test_signature_is_visible():
    import inspect

    assert str(inspect.signature(ext._gencoeffs)) == (
        "(json_file, hdf5_file, frequency_file, file_out, subpixel_scheme)"
    )


@pytest.mark.skipif(shutil.which("nm") is None, reason="needs nm")
def test_only_the_init_function_is_exported():
    out = subprocess.run(
        ["nm", "-D", "--defined-only", ext.__file__], capture_output=True, text=True, check=True
    ).stdout
    symbols = [line.split()[-1] for line in out.splitlines() if line.strip()]
    assert symbols == ["PyInit__isolated_extension"]


@pytest.mark.parametrize(
    "args, name",
    [
        (("a", 5, "c", "d", 0), "hdf5_file"),
        ((1, "b", "c", 4, 0), "json_file"),
        (("a", "b", b"c", "d", 0), "frequency_file"),
        (("a", "b", "c", None, 0), "file_out"),
    ],
)
def test_non_string_path_names_the_first_offender(args, name, tmp_path):
    with pytest.raises(TypeError) as info:
        ext._gencoeffs(*args)
    assert str(info.value) == f"Argument '{name}' must be a string."


PATH_ARGUMENTS = ("json_file", "hdf5_file", "frequency_file", "file_out")


@pytest.mark.parametrize("name", PATH_ARGUMENTS)
def test_a_nul_character_in_a_path_is_refused_before_anything_runs(name, tmp_path):
    s = Scenario(tmp_path)
    s.prepare()
    paths = dict(zip(PATH_ARGUMENTS, map(str, (s.spec, s.input, s.freqs, s.out)), strict=True))
    paths[name] += "\0junk"  # cut at the NUL, every path would name a valid file
    with pytest.raises(ValueError) as info:
        ext._gencoeffs(**paths, subpixel_scheme=1)
    assert str(info.value) == f"Argument '{name}' must not contain a NUL character."
    assert sorted(tmp_path.iterdir()) == sorted([s.spec, s.input, s.freqs])  # no output


@pytest.mark.parametrize(
    "args, kwargs, error, fragment",
    [
        (("a", "b", "c", "d", 1.5), {}, TypeError, "integer"),
        (("a", "b", "c", "d"), {}, TypeError, "gencoeffs"),
        (("a", "b", "c", "d", 0), {"bogus": 1}, TypeError, "gencoeffs"),
        (("a", "b", "c", "d", 2**31), {}, OverflowError, ""),
        (("a", "\ud800", "c", "d", 0), {}, UnicodeEncodeError, ""),
    ],
)
def test_interpreter_errors_pass_through(args, kwargs, error, fragment):
    with pytest.raises(error) as info:
        ext._gencoeffs(*args, **kwargs)
    assert fragment in str(info.value)


def test_keywords_and_str_subclasses_are_accepted(tmp_path):
    class Path(str):
        pass

    s = Scenario(tmp_path)
    s.prepare()
    ext._gencoeffs(
        subpixel_scheme=1,
        file_out=Path(s.out),
        json_file=str(s.spec),
        hdf5_file=str(s.input),
        frequency_file=str(s.freqs),
    )
    assert s.out.exists()


def test_failed_load_raises_runtime_error(tmp_path, capfd):
    s = Scenario(tmp_path)
    s.prepare()
    s.spec.write_text("{")
    with pytest.raises(RuntimeError) as info:
        ext._gencoeffs(str(s.spec), str(s.input), str(s.freqs), str(s.out), 1)
    assert str(info.value) == RUN_ERROR
    assert capfd.readouterr().err.endswith("Error loading simulation specification JSON file.\n")


@pytest.mark.parametrize("scheme", [-7, 3, 2147483647])
def test_out_of_range_schemes_reach_the_driver_and_end_the_process(scheme, tmp_path):
    s = Scenario(tmp_path)
    s.prepare()
    result = s.run(scheme)
    assert result.returncode == 1
    assert result.stderr == INTERNAL_ERROR
    assert not s.out.exists()


def test_a_worker_that_imports_the_extension_loads_none_of_the_packages_dependencies():
    import sys

    code = (
        "import sys, orvane_extras._isolated_extension\n"
        "print([m for m in ('numpy', 'h5py', 'pydantic') if m in sys.modules])"
    )
    result = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True)
    assert result.stdout.strip() == "[]", result.stderr
