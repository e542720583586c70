"""Finding the library and the emulated driver, and what the package takes from the header
and the documentation."""

import ctypes
import importlib.util
import re

import pytest

from conftest import SOURCE, built, package_environment, run_python
from kesvar import _errors, _format, _library, _reader


def test_a_missing_library_is_an_error_that_names_every_place_looked_in(tmp_path):
    missing = str(tmp_path / "libkesvar.so.0")
    run = run_python("import kesvar\nkesvar.Reader()",
                     package_environment(KESVAR_LIBRARY=missing, LD_LIBRARY_PATH=str(tmp_path)))
    assert run.returncode == 1
    assert "kesvar.LibraryNotFoundError: the kesvar library (libkesvar.so.0) not found" \
        in run.stderr
    for place in ("beside the package: ", "$KESVAR_LIBRARY: %s does not exist" % missing,
                  "the system's library search: libkesvar.so.0: "):
        assert place in run.stderr


def test_the_emulated_driver_is_looked_for_beside_the_package_and_then_where_set(tmp_path):
    run = run_python("import kesvar.emulator\nkesvar.emulator.use()",
                     package_environment(KESVAR_EMULATOR=None))
    assert "the emulated reader (libftd2xx.so) not found" in run.stderr
    assert "$KESVAR_EMULATOR: not set" in run.stderr
    assert "library search" not in run.stderr  # that would find the vendor's driver


def test_the_emulated_reader_must_come_before_the_library():
    built("KESVAR_LIBRARY")
    run = run_python("import kesvar, kesvar.emulator\nkesvar.Reader()\nkesvar.emulator.use()")
    assert "RuntimeError: the library is already loaded" in run.stderr


def test_the_buffer_sizes_and_results_are_the_headers():
    header = (SOURCE / "include" / "kesvar.h").read_text()
    defined = {name: int(value) for name, value in
               re.findall(r"^#define\s+KESVAR_(\w+)\s+\(?(-?\d+)\)?", header, re.MULTILINE)}
    for name in ("OK", "FAILED", "OFFLINE", "ERROR_CODE_SIZE", "ERROR_TEXT_SIZE",
                 "VERSION_SIZE", "RECORD_SIZE", "MAX_VERSION_TEXT", "MAX_SAMPLES"):
        if name in defined or name != "MAX_SAMPLES":
            assert getattr(_reader, name) == defined[name], name


def test_the_english_messages_are_the_documented_ones():
    table = (SOURCE / "docs" / "api.md").read_text().split("## Error codes", 1)[1]
    documented = dict(re.findall(r"^\| (\d\d) \| [^|]+ \| ([^|]+?) \|", table, re.MULTILINE))
    assert len(documented) == 21
    for code, english in documented.items():
        assert _errors.english_message(code) == english, code


@pytest.mark.parametrize("text,field", [
    (b"L 040/\nf 1 030 005 02 12/\n", (1, 30, 5, 2, 12, False)),
    (b"T 1/ f 3 005 030 02 08/", (3, 5, 30, 2, 8, True)),
    (b"; f 1 030 005 02 12/\nL 040/", None),  # a comment
    (b"F 001 020 01 04 f/ f 2 1 2 3 4/\nf 1 030 005 02 12/", (1, 30, 5, 2, 12, False)),
    (b"\"f 2 1 2 3 10/\"", (2, 1, 2, 3, 10, False)),
    (b"f 1 030 005 02 123456/", (1, 30, 5, 2, 0, False)),  # six digits end the numbers
    (b"f 1 030 005 02 12", None),  # no "/": never sent
])
def test_the_barcode_field_is_read_as_the_library_reads_a_format_file(text, field):
    assert _format.read_barcode_field(text) == (field and _format.BarcodeField(*field))


def test_the_barcode_text_is_taken_out_of_the_record():
    code128 = _format.BarcodeField(1, 30, 5, 2, 12, False)
    code39 = _format.BarcodeField(3, 5, 30, 2, 8, True)
    assert _format.split_record(code128, b"2024000000171ABC") == (b"1ABC", "202400000017")
    assert _format.split_record(code128, b"............1ABC") == (b"1ABC", None)
    assert _format.split_record(code39, b"3BK0421A701") == (b"301", "BK0421A7")
    assert _format.split_record(None, b"1ABC") == (b"1ABC", None)


def test_the_prototypes_are_the_headers_in_the_package_and_in_the_ctypes_example():
    header = (SOURCE / "include" / "kesvar.h").read_text()
    c_types = {"int32_t": ctypes.c_int32, "const char*": ctypes.c_char_p,
               "char*": ctypes.POINTER(ctypes.c_char),
               "int32_t*": ctypes.POINTER(ctypes.c_int32)}
    declared = []
    for name, parameters in re.findall(r"KESVAR_API int32_t KESVAR_CALL (\w+)\(([^)]*)\);",
                                       header):
        kinds = [] if parameters == "void" else \
            [c_types[p.strip().rsplit(" ", 1)[0].replace(" *", "*")] for p in parameters.split(",")]
        declared.append((name, tuple(kinds)))
    assert len(declared) == 22
    example = importlib.util.spec_from_file_location(
        "kesvar_ctypes", SOURCE / "examples" / "python" / "kesvar_ctypes.py")
    module = importlib.util.module_from_spec(example)
    example.loader.exec_module(module)
    assert list(_library.PROTOTYPES) == declared
    assert list(module.PROTOTYPES) == declared
