"""What the Python package's tests share: where the source tree and the built parts are, and
sessions with the emulated reader, each in a process of its own.

The emulated driver reads its settings (the deck, the faults) once per process and the
library binds its driver when it is loaded, so every reader session runs in a fresh
interpreter. CTest passes the built parts by environment: KESVAR_LIBRARY, KESVAR_EMULATOR,
KESVAR_OMR, and KESVAR_BUILD_DIR and KESVAR_CMAKE for the install tests.
"""

import json
import os
import subprocess
import sys
from pathlib import Path

import pytest

SOURCE = Path(__file__).resolve().parents[2]
EXAMPLES = SOURCE / "examples"
PACKAGE = SOURCE / "python"
# The tests import the source tree's package themselves, too.
sys.path.insert(0, str(PACKAGE))

# What the demo deck's twelve cards read as, in its three batches: (number, barcode, record).
DEMO_CARDS = [
    (1, "202400000017", b"1ABCDABCDABCDABCDABCD"),
    (2, "202400000024", b"1BBCDADCDAA-DABCCABDA"),
    (3, "202400000031", b"1DCBADCBADCBADCBADCBA"),
    (4, "202400000048", b"1AAAA*AAAABBBBCCCCDDD"),
    (5, "202400000055", b"1CDCDCDCDCDCDCDCDCDCD"),
    (6, "202400000062", b"1ABDC--ABDCABDCABDCAB"),
    (7, "4711202401", b"2Y-Y--Y-Y"),
    (8, "4711202402", b"2--YY-Y--"),
    (9, "4711202403", b"2YYYY----"),
    (10, "BK0421A7", b"301"),
    (11, "BK0977Q2", b"302"),
    (12, "MAP1958X", b"312"),
]
DEMO_BATCHES = [(EXAMPLES / "demo_format.txt", 6), (EXAMPLES / "demo_format_i2of5.txt", 3),
                (EXAMPLES / "demo_format_code39.txt", None)]


def built(variable):
    """A built part that CTest names; the tests that need it are skipped without it only
    when run by hand (CTest always sets them)."""
    value = os.environ.get(variable)
    if not value:
        pytest.skip("$%s is not set (run by CTest)" % variable)
    return value


def package_environment(**changes):
    """The environment of a child interpreter that imports the source tree's package."""
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join(filter(None, [str(PACKAGE), env.get("PYTHONPATH")]))
    env["PYTHONIOENCODING"] = "utf-8"
    env["PYTHONDONTWRITEBYTECODE"] = "1"
    for name, value in changes.items():
        if value is None:
            env.pop(name, None)
        else:
            env[name] = value
    return env


def run_python(code, env=None, cwd=None, python=sys.executable):
    return subprocess.run([python, "-c", code], capture_output=True, text=True,
                          encoding="utf-8", env=env or package_environment(), cwd=cwd,
                          timeout=120)


# The session scripts print their result as one line "RESULT <json>"; the library's Code 128
# reader writes its "successFlag: " lines on the same standard output.
SESSION = """
import json, os, kesvar, kesvar.emulator
kesvar.emulator.use(deck={deck!r})
def result(value):
    print("RESULT " + json.dumps(value))
{script}
"""


def session(script, deck="demo", **env):
    """Runs script with kesvar imported and the emulated reader in use; its result()."""
    built("KESVAR_LIBRARY")
    built("KESVAR_EMULATOR")
    run = run_python(SESSION.format(deck=deck, script=script),
                     package_environment(**env))
    lines = [line for line in run.stdout.splitlines() if line.startswith("RESULT ")]
    assert run.returncode == 0 and lines, run.stdout + run.stderr
    return json.loads(lines[-1][len("RESULT "):])
