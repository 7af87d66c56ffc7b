"""Builds the torvale Python package: the pure-Python layer in python/torvale and its C++ core,
compiled by the project's CMake for the interpreter that runs this build."""

import pathlib
import re
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = pathlib.Path(__file__).resolve().parent


def version() -> str:
    """The one version of the project, set in CMakeLists.txt."""
    text = (ROOT / "CMakeLists.txt").read_text()
    return re.search(r"project\(Torvale VERSION ([0-9.]+)", text).group(1)


class CMakeBuild(build_ext):
    def build_extension(self, ext: Extension) -> None:
        build = pathlib.Path(self.build_temp).resolve() / "cmake"
        subprocess.run(["cmake", "-S", str(ROOT), "-B", str(build), "-DCMAKE_BUILD_TYPE=Release",
                        "-DTORVALE_BUILD_UI=OFF", "-DTORVALE_BUILD_TESTS=OFF", "-DTORVALE_BUILD_BENCH=OFF",
                        f"-DPython_EXECUTABLE={sys.executable}"], check=True)
        subprocess.run(["cmake", "--build", str(build), "--target", "_torvale", "--parallel"], check=True)
        built = next((build / "python" / "torvale").glob("_torvale*"))
        target = pathlib.Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built, target)


setup(
    version=version(),
    packages=["torvale"],
    package_dir={"": "python"},
    package_data={"torvale": ["py.typed", "__init__.pyi"]},
    ext_modules=[Extension("torvale._torvale", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    options={"build": {"build_base": "build-python"}},
)
