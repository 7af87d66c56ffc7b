#!/usr/bin/env bash
# Builds Torvale and opens its window.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
ensure_packages "${WINDOW_PACKAGES[@]}"
# A first build leaves out the tests, the benchmarks and the Python package, and what they need;
# once scripts/test.sh has built them, they stay.
options=()
[ -f build/CMakeCache.txt ] || options=(-DTORVALE_BUILD_TESTS=OFF -DTORVALE_BUILD_BENCH=OFF -DTORVALE_BUILD_PYTHON=OFF)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release "${options[@]}"
cmake --build build --target Torvale torvale-sim torvale-fit
exec build/Torvale
