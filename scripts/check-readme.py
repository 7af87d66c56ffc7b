#!/usr/bin/env python3
"""Runs the examples of the README and of every page in docs/ and fails where what they print
differs from what the page shows, so that the documentation cannot go stale. An indented block of
commands (lines starting with "build/" or "PYTHONPATH=") is run in a scratch folder of the page's
own, beside the build and examples/; the indented block after it is what the last command prints.
In it a line "..." stands for any number of lines, and a time in seconds ("3.3 s)") for any
time. A block with an "Rscript" line runs where R has the rtdists package, with the R package
installed on the build's libraries, and is skipped elsewhere. Python blocks run as they stand, but for those that need a cluster of their own.
Usage: scripts/check-readme.py [build folder]"""

import concurrent.futures
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parent.parent
COMMAND = re.compile(r"^(build/|PYTHONPATH=|Rscript )")
TIME = re.compile(r"[0-9.]+ s\)")


def blocks(lines):
    """(kind, lines) for each indented block and each fenced Python block, in order."""
    found, i = [], 0
    while i < len(lines):
        if lines[i].startswith("```python"):
            j = lines.index("```", i + 1)
            found.append(("python", lines[i + 1:j]))
            i = j + 1
        elif lines[i].startswith("    ") and (i == 0 or not lines[i - 1].strip()):
            j = i
            while j < len(lines) and lines[j].startswith("    "):
                j += 1
            found.append(("indented", [line[4:] for line in lines[i:j]]))
            i = j
        else:
            i += 1
    return found


def matches(expected, actual) -> bool:
    """Whether actual lines fit the expected ones, "..." and times taken as wildcards."""
    if not expected:
        return not actual
    head = expected[0]
    if head.strip() == "...":
        return any(matches(expected[1:], actual[k:]) for k in range(len(actual) + 1))
    if not actual:
        return False
    return TIME.sub("s)", head.rstrip()) == TIME.sub("s)", actual[0].rstrip()) and matches(expected[1:], actual[1:])


def r_with_rtdists() -> bool:
    """Whether Rscript runs here and has the real data sets of rtdists."""
    try:
        return subprocess.run(["Rscript", "-e", "library(rtdists)"], capture_output=True).returncode == 0
    except OSError:
        return False


def install_r_package(build: pathlib.Path, library: pathlib.Path) -> str:
    """Installs the R package on the build's libraries into library, for the pages' R examples:
    what went wrong, or nothing."""
    source = library / "source"
    shutil.copytree(ROOT / "r", source)  # R builds in the package's folder: not in the tree
    done = subprocess.run(["R", "CMD", "INSTALL", f"--library={library}", str(source)], capture_output=True,
                          text=True, env=dict(os.environ, TORVALE_BUILD_DIR=str(build), TORVALE_SOURCE_DIR=str(ROOT)))
    return "" if done.returncode == 0 else f"R CMD INSTALL r failed:\n{done.stdout}{done.stderr}"


def check(page: pathlib.Path, build: pathlib.Path, with_r: bool) -> tuple:
    """Runs one page's examples in a scratch folder of its own: examples run, outputs compared,
    and what failed."""
    ran, compared, failures = 0, 0, []
    with tempfile.TemporaryDirectory() as scratch:
        os.symlink(build, pathlib.Path(scratch) / "build")
        os.symlink(ROOT / "examples", pathlib.Path(scratch) / "examples")
        environment = dict(os.environ, MPLBACKEND="Agg")
        found = blocks(page.read_text().splitlines())
        for n, (kind, lines) in enumerate(found):
            if kind == "python":
                code = "\n".join(lines)
                if "tcp://" in code:
                    continue  # needs a cluster of its own
                done = subprocess.run(["/usr/bin/python3", "-c", code], cwd=scratch, capture_output=True, text=True,
                                      env=dict(environment, PYTHONPATH=str(build / "python")))
                ran += 1
                if done.returncode:
                    failures.append(f"{page.name}: the Python block starting {lines[0]!r} failed:\n{done.stderr}")
                continue
            if not lines or not all(COMMAND.match(line) for line in lines):
                continue
            if not with_r and any(line.startswith("Rscript ") for line in lines):
                continue
            output = None
            for line in lines:
                done = subprocess.run(["bash", "-c", line], cwd=scratch, capture_output=True, text=True,
                                      env=environment)
                if done.returncode:
                    failures.append(f"{page.name}: {line}\nexited with {done.returncode}:\n{done.stderr}")
                output = done.stdout
            ran += 1
            following = found[n + 1] if n + 1 < len(found) else None
            if following and following[0] == "indented" and not COMMAND.match(following[1][0]):
                expected = following[1]
                compared += 1
                if not matches(expected, output.splitlines()):
                    failures.append(f"{page.name}: {lines[-1]}\nprinted:\n{output}\nwhere the page shows:\n"
                                    + "\n".join(expected))
    return ran, compared, failures


def main() -> int:
    build = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ROOT / "build").resolve()
    pages = [ROOT / "README.md"] + sorted((ROOT / "docs").glob("*.md"))
    with_r = r_with_rtdists()
    r_library = tempfile.TemporaryDirectory()
    if with_r:
        # The R examples load the package as a user who installed it would: the one the build
        # installed (TORVALE_BUILD_R), else one installed here.
        library = build / "r-library"
        if not (library / "torvale").is_dir():
            library = pathlib.Path(r_library.name)
            installed = install_r_package(build, library)
            if installed:
                print(f"check-readme: {installed}", file=sys.stderr)
                return 1
        os.environ["R_LIBS"] = str(library)
    # The pages side by side, each in its own folder; their failures in page order.
    with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 1) as pool:
        outcomes = list(pool.map(lambda page: check(page, build, with_r), pages))
    ran = sum(outcome[0] for outcome in outcomes)
    compared = sum(outcome[1] for outcome in outcomes)
    failures = [failure for outcome in outcomes for failure in outcome[2]]
    for failure in failures:
        print(f"check-readme: {failure}\n", file=sys.stderr)
    print(f"check-readme: {ran} examples run and {compared} outputs compared in {len(pages)} pages, "
          f"{len(failures)} differ" + ("" if with_r else " (the R examples skipped: no Rscript with rtdists)"))
    if ran == 0 or compared == 0:
        print("check-readme: no example was run and compared: the check itself is broken", file=sys.stderr)
        return 1
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
