"""Builds the torvale Python package: the pure-Python layer in python/torvale and its C++ core,
compiled by the project's CMake for the interpreter that runs this build."""

import contextlib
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


@contextlib.contextmanager
def terminal():
    """The user's terminal, or None: pip keeps a build's own output to itself unless -v, so the
    progress goes to the terminal directly."""
    try:
        tty = open("/dev/tty", "w", encoding="utf-8")
    except OSError:
        yield None
        return
    with tty:
        yield tty


def run(command: list, tty) -> None:
    """Runs a step of the build: its output to pip (shown with -v or when it fails), the build
    tool's progress also to the terminal, on one line that each step rewrites."""
    with subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                          bufsize=1) as process:
        for line in process.stdout:
            sys.stdout.write(line)
            progress = re.match(r"\[ *(\d+)(?:/(\d+)|%)\]", line)   # ninja's [3/40] or make's [ 7%]
            if tty and progress:
                done = f"step {progress[1]} of {progress[2]}" if progress[2] else f"{progress[1]} %"
                tty.write(f"\rtorvale: compiling the C++ core, {done}\033[K")
                tty.flush()
        if tty:
            tty.write("\n")
    if process.returncode:
        raise subprocess.CalledProcessError(process.returncode, command)


class CMakeBuild(build_ext):
    def build_extension(self, ext: Extension) -> None:
        build = pathlib.Path(self.build_temp).resolve() / "cmake"
        with terminal() as tty:
            run(["cmake", "-S", str(ROOT), "-B", str(build), "-DCMAKE_BUILD_TYPE=Release", "-DTORVALE_BUILD_UI=OFF",
                 "-DTORVALE_BUILD_TESTS=OFF", "-DTORVALE_BUILD_BENCH=OFF", f"-DPython_EXECUTABLE={sys.executable}"],
                None)
            run(["cmake", "--build", str(build), "--target", "_torvale", "--parallel"], tty)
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
