#!/usr/bin/env bash
# Opens Torvale under a virtual display, runs three reactions and saves a screenshot.
# Usage: scripts/screenshot.sh [output.png]
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
ensure_packages "${BUILD_PACKAGES[@]}" xvfb xauth xdotool imagemagick
out=$(realpath -m "${1:-docs/torvale.png}")
mkdir -p "$(dirname "$out")"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build --target Torvale
xvfb-run -a -s '-screen 0 1280x800x24' bash -c '
    build/Torvale & app=$!
    for _ in $(seq 50); do xdotool search --name "^Form1$" >/dev/null 2>&1 && break; sleep 0.1; done
    # No window manager here to maximize it: fill the screen by hand.
    win=$(xdotool search --name "^Form1$" | head -n 1)
    xdotool windowmove --sync "$win" 0 0 windowsize --sync "$win" 100% 100%
    sleep 1
    for _ in 1 2 3; do xdotool key space; sleep 0.3; done
    import -window root "$0"
    kill $app' "$out"
echo "Saved $out"
