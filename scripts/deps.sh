# Installs the Debian packages named in the arguments that are not installed yet.
# Sourced by the other scripts: ensure_packages pkg...
ensure_packages() {
    local missing=()
    local pkg
    for pkg in "$@"; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# What the window and the commands are built with.
WINDOW_PACKAGES=(cmake ninja-build g++ qt6-base-dev libgl-dev libqcustomplot-dev libhwy-dev libnlopt-cxx-dev libboost-dev
                 fonts-liberation help2man)
# Everything: the tests, the benchmarks and the Python package besides.
BUILD_PACKAGES=("${WINDOW_PACKAGES[@]}" libgtest-dev libbenchmark-dev
                pybind11-dev python3-dev python3-numpy python3-pandas python3-dask python3-distributed python3-pytest
                python3-scipy python3-tqdm python3-matplotlib python3-mypy python3-venv python3-pip python3-setuptools python3-wheel)
# The R package: R, what it builds on, and what its tests and its real-data example read.
R_PACKAGES=(r-base-core r-base-dev r-cran-rcpp r-cran-testthat r-cran-future.apply r-cran-roxygen2 r-cran-rtdists
            r-cran-knitr r-cran-markdown)
# What scripts/check-package.sh needs to build and check the Debian package.
PACKAGE_CHECK_PACKAGES=(dpkg-dev file desktop-file-utils appstream lintian man-db)
