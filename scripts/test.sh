#!/usr/bin/env bash
# Builds everything and runs every test (the window tests run headless).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
ensure_packages "${BUILD_PACKAGES[@]}" "${PACKAGE_CHECK_PACKAGES[@]}"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build
# No run may end in std::terminate, not even one whose failure a test expected.
log=$(mktemp)
trap 'rm -f "$log"' EXIT
ctest --test-dir build --output-on-failure --no-tests=error 2>&1 | tee "$log"
if grep -q "terminate called" "$log"; then
    echo "test: a run ended in std::terminate" >&2
    exit 1
fi

# The README's examples print what the README shows.
/usr/bin/python3 scripts/check-readme.py build

# Memory and thread limits, which a unit test cannot set for itself.
scripts/check-limits.sh build

# The Python package installed with pip into a fresh virtual environment.
scripts/check-pip.sh

# Notices and the window's class under a real window manager, on a virtual display.
scripts/check-notices.sh

# The Debian package, unpacked into a temporary folder and checked there.
scripts/check-package.sh build

# The model, batch and fit tests once more under AddressSanitizer and UndefinedBehaviorSanitizer,
# at -O1: the fits' searches are too slow unoptimised to keep the command within half an hour.
cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug \
      -DCMAKE_CXX_FLAGS="-O1 -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all" \
      -DTORVALE_BUILD_UI=OFF -DTORVALE_BUILD_BENCH=OFF -DTORVALE_BUILD_PYTHON=OFF
cmake --build build-sanitize
# The likelihood's code runs here through its tests against simulation, a fit without profiles and
# the commands; the fits with every profile take minutes each at -O1 and run in the build above.
ctest --test-dir build-sanitize --output-on-failure --no-tests=error -j2 -L "model|sim|fit" \
      -E "^(LikelihoodFit\.(Recovers|WithoutTies|Rounded|TheUnit|TimingNoise)|FitCommand\.LikelihoodMethod)"

# The threaded batch and fit runs under ThreadSanitizer: any race fails the test.
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS="-fsanitize=thread" \
      -DTORVALE_BUILD_UI=OFF -DTORVALE_BUILD_BENCH=OFF -DTORVALE_BUILD_PYTHON=OFF
cmake --build build-tsan --target sim_tests fit_tests
TSAN_OPTIONS="halt_on_error=1 exitcode=66" ctest --test-dir build-tsan --output-on-failure --no-tests=error -j2 -R "^(Batch|FitRun)\."
