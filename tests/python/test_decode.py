"""kesvar.decode: the library's barcode recognition on captured waveforms, made by omr synth
(the emulated reader's encoders and sensor model)."""

import re
import subprocess

import pytest

import kesvar
from conftest import SOURCE, built, run_python


def synth(barcode_type, text, *settings):
    run = subprocess.run([built("KESVAR_OMR"), "synth", "--type", barcode_type, "--text", text,
                          *settings], capture_output=True, text=True, check=True)
    return [int(value) for value in run.stdout.split()]


@pytest.mark.parametrize("barcode_type,number,text,settings", [
    ("code128", 1, "202400000031", ()),
    ("i2of5", 2, "4711202401", ("--wide-ratio", "2.5")),
    ("code39", 3, "BK0421A7", ("--direction", "reverse")),
])
def test_decodes_each_type_by_name_and_number(barcode_type, number, text, settings):
    samples = synth(barcode_type, text, *settings)
    assert kesvar.decode(samples, barcode_type, len(text)) == text
    assert kesvar.decode(iter(samples), number, len(text), reader="robust") == text


def test_the_reader_mode_and_the_reading_order_reach_the_recognition():
    # A worn print on grey paper that only the robust reader reads (docs/cli.md).
    worn = synth("code128", "202400000031", "--ink-spread", "0.15", "--paper", "170",
                 "--noise", "3", "--seed", "1")
    assert kesvar.decode(worn, 1, 12) is None
    assert kesvar.decode(worn, 1, 12, reader="robust") == "202400000031"
    # The field's lines choose the reading order, as on a card (reversed here).
    backwards = synth("code128", "202400000017", "--direction", "reverse")
    assert kesvar.decode(backwards, 1, 12, from_line=5, to_line=30) == "202400000017"


@pytest.mark.parametrize("arguments,keywords", [
    (([], 1, 12), {}),
    (([256], 1, 12), {}),
    (([-1], 1, 12), {}),
    ((["7"], 1, 12), {}),
    (([True], 1, 12), {}),
    (([0] * 10000, 1, 12), {}),
    (([0], 4, 12), {}),
    (([0], "ean13", 12), {}),
    (([0], 1, -1), {}),
    (([0], 1, 124), {}),  # longer than a Code 128 field, refused by omr
    (([0], 1, 12), {"reader": "fast"}),
    (([0], 1, 12), {"from_line": 5}),
])
def test_bad_input_is_a_value_error(arguments, keywords):
    built("KESVAR_OMR")
    with pytest.raises(ValueError):
        kesvar.decode(*arguments, **keywords)


def test_without_omr_the_error_names_where_it_looked(monkeypatch, tmp_path):
    monkeypatch.setenv("KESVAR_OMR", str(tmp_path / "omr"))
    monkeypatch.setenv("PATH", str(tmp_path))
    with pytest.raises(kesvar.LibraryNotFoundError) as error:
        kesvar.decode([0], 1, 12)
    assert "$KESVAR_OMR: %s is not a program" % (tmp_path / "omr") in str(error.value)
    assert "the PATH: none" in str(error.value)


def test_the_documented_decoding(tmp_path):
    snippet = re.findall(r"```python\n(.*?)```", (SOURCE / "docs" / "python.md").read_text(),
                         re.DOTALL)[1]
    synth_command = re.search(r"# worn.txt: omr (synth .*)", snippet).group(1).split()
    (tmp_path / "worn.txt").write_text(
        subprocess.run([built("KESVAR_OMR"), *synth_command], capture_output=True, text=True,
                       check=True).stdout)
    run = run_python(snippet, cwd=tmp_path)
    assert run.returncode == 0, run.stderr
    assert run.stdout.splitlines() == ["None", "202400000031"]
