#!/usr/bin/env bash
# Builds a fuzz target with clang and runs it.
# Usage: scripts/fuzz.sh [text_to_real|observed_data] [seconds]
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
ensure_packages cmake ninja-build clang libclang-rt-14-dev libhwy-dev libnlopt-cxx-dev libboost-dev
target=${1:-text_to_real}
seconds=${2:-300}
flags="-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer"
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
      -DCMAKE_CXX_FLAGS="$flags" -DTORVALE_BUILD_UI=OFF -DTORVALE_BUILD_TESTS=OFF \
      -DTORVALE_BUILD_BENCH=OFF -DTORVALE_BUILD_FUZZ=ON -DTORVALE_BUILD_PYTHON=OFF
cmake --build build-fuzz --target "fuzz_$target"
corpus=build-fuzz/corpus-$target
mkdir -p "$corpus"
case $target in
text_to_real)
    printf '5' > "$corpus/plain"
    printf ',0,5e-3' > "$corpus/comma"
    printf '.  -1.18973E4932 ' > "$corpus/edge"
    max_len=64 ;;
observed_data)
    printf 'participant,series,reaction_time\np,1,5\n"q,r",1,6.5\np,2,7\n' > "$corpus/plain"
    printf '\xEF\xBB\xBFreaction_time\r\n5\r\n\r\n"6"\r\n' > "$corpus/bom"
    printf 'participant,reaction_time\n"a\nb",1e-3\n"c""d",2\n' > "$corpus/quoted"
    max_len=512 ;;
esac
# Inputs that fail are kept beside the corpus, out of the source tree.
"build-fuzz/fuzz/fuzz_$target" -max_total_time="$seconds" -max_len="$max_len" -artifact_prefix=build-fuzz/ "$corpus"
