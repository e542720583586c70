"""The package's build puts the library and the emulated driver beside the package, so that
an installed `import kesvar` finds them without any search path.

They are taken from $KESVAR_LIBRARY and $KESVAR_EMULATOR when set, else from the default
build of the source tree this folder belongs to (build/default, `cmake --preset default`).
Without them the package is built alone and finds the library as an unbundled one does.
"""

import os
import shutil
import sys

from setuptools import setup
from setuptools.command.build_py import build_py
from setuptools.dist import Distribution

HERE = os.path.dirname(os.path.abspath(__file__))
BUILD = os.path.join(HERE, "..", "build", "default")
WINDOWS = sys.platform == "win32"

# (where in the package, the variable, the file in the default build)
BUNDLED = (
    (("Kesvar.dll",) if WINDOWS else ("libkesvar.so.0",), "KESVAR_LIBRARY",
     os.path.join(BUILD, "src", "libkesvar.so.0")),
    (("emulator", "Ftd2xx.dll") if WINDOWS else ("emulator", "libftd2xx.so"),
     "KESVAR_EMULATOR", os.path.join(BUILD, "emulator", "libftd2xx.so")),
)


def bundled_files():
    """(source, place in the package) of each binary that can be bundled."""
    found = []
    for place, variable, built in BUNDLED:
        source = os.environ.get(variable) or ("" if WINDOWS else built)
        if source and os.path.isfile(source):
            found.append((source, place))
        else:
            print("kesvar: %s not bundled (no $%s, nor %s)"
                  % (place[-1], variable, os.path.normpath(built)), file=sys.stderr)
    return found


class BuildWithLibrary(build_py):
    def run(self):
        super().run()
        for source, place in bundled_files():
            target = os.path.join(self.build_lib, "kesvar", *place)
            os.makedirs(os.path.dirname(target), exist_ok=True)
            shutil.copyfile(source, target)  # the file itself, not a link to it
            shutil.copymode(source, target)


class BinaryDistribution(Distribution):
    # With binaries inside, the wheel is for this platform only.
    def has_ext_modules(self):
        return bool(bundled_files())


setup(cmdclass={"build_py": BuildWithLibrary}, distclass=BinaryDistribution)
