#!/usr/bin/env bash
# Builds everything and runs every test (the window tests run headless).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
# Each step's time, so that a slow one shows where the command's time goes.
step() { echo "test: $1 at $((SECONDS / 60)) min $((SECONDS % 60)) s" >&2; }
ensure_packages "${BUILD_PACKAGES[@]}" "${PACKAGE_CHECK_PACKAGES[@]}" "${R_PACKAGES[@]}"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DTORVALE_BUILD_UI=ON -DTORVALE_BUILD_TESTS=ON \
      -DTORVALE_BUILD_BENCH=ON -DTORVALE_BUILD_PYTHON=ON -DTORVALE_BUILD_R=ON
cmake --build build
step "built"
# Every test, the README's examples among them, on every core. No run may end in std::terminate,
# not even one whose failure a test expected.
log=$(mktemp)
trap 'rm -f "$log"' EXIT
ctest --test-dir build --output-on-failure --no-tests=error -j "$(nproc)" 2>&1 | tee "$log"
if grep -q "terminate called" "$log"; then
    echo "test: a run ended in std::terminate" >&2
    exit 1
fi
step "tested"

# Memory and thread limits, which a unit test cannot set for itself.
scripts/check-limits.sh build

# The Python package installed with pip into a fresh virtual environment.
scripts/check-pip.sh

# The R package built, checked and tested as R CMD check does, on the libraries built above.
scripts/check-r.sh build

# Notices and the window's class under a real window manager, on a virtual display.
scripts/check-notices.sh

# The Debian package, unpacked into a temporary folder and checked there.
scripts/check-package.sh build
step "checked limits, pip, notices and the package"

# The model, batch and fit tests once more under AddressSanitizer and UndefinedBehaviorSanitizer,
# at -O1 and with line tables only (full debug information of the SIMD kernels takes minutes to
# compile). The fits whose point is what they recover run in the build above, as do the
# likelihood's searches (25 times slower here, and plain arithmetic on vectors); here the fits'
# code runs through the runs of many participants (features fits), and the likelihood's grid and
# filter, where the pointer arithmetic is, against simulation and on trials without a time.
cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 \
      -DCMAKE_CXX_FLAGS="-O1 -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all" \
      -DTORVALE_BUILD_UI=OFF -DTORVALE_BUILD_BENCH=OFF -DTORVALE_BUILD_PYTHON=OFF
cmake --build build-sanitize --target model_tests sim_tests fit_tests
step "built with sanitizers"
ctest --test-dir build-sanitize --output-on-failure --no-tests=error -j "$(nproc)" -L "model|sim|fit" \
      -E "^(Fit\.|LikelihoodFit[./]|SharedFit\.(Recovers|Follows)|Likelihood\.TheGrid)"
step "tested with sanitizers"

# The threaded batch and fit runs under ThreadSanitizer: any race fails the test.
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
      -DCMAKE_CXX_FLAGS="-fsanitize=thread" -DTORVALE_BUILD_UI=OFF -DTORVALE_BUILD_BENCH=OFF -DTORVALE_BUILD_PYTHON=OFF
cmake --build build-tsan --target sim_tests fit_tests
TSAN_OPTIONS="halt_on_error=1 exitcode=66" ctest --test-dir build-tsan --output-on-failure --no-tests=error -j "$(nproc)" -R "^(Batch|FitRun)\."
step "tested with ThreadSanitizer"
