"""The package installed as a user installs it: with pip into a fresh virtual environment,
offline, and by cmake --install into a prefix; each then reads the demo deck with the code of
docs/python.md, finding the library and the emulated driver beside the package."""

import os
import re
import shutil
import subprocess
from pathlib import Path

from conftest import DEMO_CARDS, SOURCE, built

DOC = SOURCE / "docs" / "python.md"


def doc_blocks(kind):
    return re.findall(r"```%s\n(.*?)```" % kind, DOC.read_text(), re.DOTALL)


def clean_environment(**changes):
    """No KESVAR_* and no Python settings of the test run: only what a user's shell has."""
    env = {name: value for name, value in os.environ.items()
           if not name.startswith(("KESVAR_", "PYTHON", "LD_LIBRARY_PATH", "VIRTUAL_ENV"))}
    env["PYTHONIOENCODING"] = "utf-8"
    env.update(changes)
    return env


def run(command, **options):
    done = subprocess.run(command, capture_output=True, text=True, encoding="utf-8",
                          timeout=300, **options)
    assert done.returncode == 0, "%s\n%s%s" % (command, done.stdout, done.stderr)
    return done.stdout


def reads_the_demo_deck(python, cwd, env):
    """Runs the documented program and checks what it prints, the library's successFlag
    lines left out, against the documented output."""
    program, output = doc_blocks("python")[0], doc_blocks("text")[0]
    printed = run([python, "-c", program], cwd=cwd, env=env)
    lines = [line for line in printed.splitlines() if not line.startswith("successFlag: ")]
    assert lines == output.splitlines()
    assert ["%d %s %s" % (n, b, r.decode()) for n, b, r in DEMO_CARDS] == lines[1:13]


def test_pip_installs_offline_into_a_fresh_venv_and_the_documented_code_reads_the_deck(
        tmp_path):
    build = built("KESVAR_BUILD_DIR")
    # A copy of the source tree's parts that the install reads, with the build where the
    # default preset puts it, so that the documented command runs unchanged.
    tree = tmp_path / "kesvar"
    shutil.copytree(SOURCE / "python", tree / "python",
                    ignore=shutil.ignore_patterns("build", "*.egg-info", "__pycache__"))
    shutil.copytree(SOURCE / "examples", tree / "examples")
    (tree / "build").mkdir()
    (tree / "build" / "default").symlink_to(build)

    install = doc_blocks("sh")[0]
    assert "pip install" in install and "venv" in install
    run(["/bin/sh", "-ec", install], cwd=tree, env=clean_environment(HOME=str(tmp_path)))
    python = tmp_path / "kesvar-venv" / "bin" / "python"
    assert "pip 2" in run([python, "-m", "pip", "--version"], env=clean_environment())
    package = Path(run([python, "-c", "import kesvar; print(kesvar.__file__)"],
                       cwd=tmp_path, env=clean_environment())).parent
    assert (package / "libkesvar.so.0").is_file()
    assert (package / "emulator" / "libftd2xx.so").is_file()
    reads_the_demo_deck(python, tree, clean_environment())


def test_cmake_install_puts_the_package_into_the_prefix(tmp_path):
    build = built("KESVAR_BUILD_DIR")
    prefix = tmp_path / "prefix"
    run([os.environ.get("KESVAR_CMAKE", "cmake"), "--install", build, "--prefix", str(prefix)])
    site = prefix / built("KESVAR_INSTALL_PYTHONDIR")
    python = built("KESVAR_PYTHON")
    env = clean_environment(PYTHONPATH=str(site))
    reads_the_demo_deck(python, SOURCE, env)
    # decode finds the omr installed with it.
    found = run([python, "-c", "import kesvar._decode as d; print(d.find_omr())"], env=env)
    assert Path(found.strip()) == (prefix / "bin" / "omr").resolve()
