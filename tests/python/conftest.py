import os
import pathlib

import pytest


@pytest.fixture(scope="session")
def commands():
    """The build's command-line programs, for comparing against."""
    build = pathlib.Path(os.environ["TORVALE_BUILD_DIR"])
    return {"sim": str(build / "sim" / "torvale-sim"), "fit": str(build / "fit-cli" / "torvale-fit")}
