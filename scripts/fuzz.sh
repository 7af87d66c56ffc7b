#!/usr/bin/env bash
# Builds the number-reading fuzz target with clang and runs it. Usage: scripts/fuzz.sh [seconds]
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
ensure_packages cmake ninja-build clang libclang-rt-14-dev
seconds=${1:-300}
flags="-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer"
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
      -DCMAKE_CXX_FLAGS="$flags" -DTORVALE_BUILD_UI=OFF -DTORVALE_BUILD_TESTS=OFF \
      -DTORVALE_BUILD_BENCH=OFF -DTORVALE_BUILD_FUZZ=ON
cmake --build build-fuzz --target fuzz_text_to_real
mkdir -p build-fuzz/corpus
printf '5' > build-fuzz/corpus/plain
printf ',0,5e-3' > build-fuzz/corpus/comma
printf '.  -1.18973E4932 ' > build-fuzz/corpus/edge
build-fuzz/fuzz/fuzz_text_to_real -max_total_time="$seconds" -max_len=64 build-fuzz/corpus
