#!/usr/bin/env bash
# Checks the notices under a real window manager, which the offscreen tests cannot: a notice's
# frame is centred on the screen and wide enough for its whole title. Runs Torvale under Xvfb with
# openbox, types a bad A, clicks Start and measures the notice. Usage: scripts/check-notices.sh
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
ensure_packages "${BUILD_PACKAGES[@]}" xvfb xauth xdotool x11-utils openbox
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build --target Torvale
xvfb-run -a -s '-screen 0 1280x800x24' bash -c '
    set -euo pipefail
    openbox >/dev/null 2>&1 & wm=$!
    sleep 1
    build/Torvale & app=$!
    trap "kill $app $wm 2>/dev/null" EXIT
    for _ in $(seq 50); do xdotool search --name "^Form1$" >/dev/null 2>&1 && break; sleep 0.1; done
    sleep 1
    form=$(xdotool search --name "^Form1$" | head -n 1)
    xdotool mousemove --window "$form" 60 42 click 1 key ctrl+a type x
    xdotool mousemove --window "$form" 300 436 click 1
    for _ in $(seq 50); do xdotool search --onlyvisible --name "^Torvale$" >/dev/null 2>&1 && break; sleep 0.1; done
    sleep 0.5
    notice=$(xdotool search --onlyvisible --name "^Torvale$" | head -n 1)
    # The frame is the window manager'"'"'s parent of the notice: its geometry is what the user sees.
    frame=$(xwininfo -id "$notice" -tree | sed -n "s/.*Parent window id: \(0x[0-9a-f]*\).*/\1/p")
    if xwininfo -id "$frame" | grep -q "(the root window)"; then
        echo "FAIL: no frame around the notice"; echo "0 passed, 1 failed"; exit 1
    fi
    eval "$(xwininfo -id "$frame" | awk "/Absolute upper-left X/{print \"x=\"\$NF} /Absolute upper-left Y/{print \"y=\"\$NF} /Width/{print \"w=\"\$NF} /Height/{print \"h=\"\$NF}")"
    cx=$((x + w / 2)); cy=$((y + h / 2))
    echo "notice frame ${w}x${h} at ${x},${y}: centre ${cx},${cy} on a 1280x800 screen"
    status=0
    if [ $((cx - 640)) -gt 2 ] || [ $((640 - cx)) -gt 2 ] || [ $((cy - 400)) -gt 2 ] || [ $((400 - cy)) -gt 2 ]; then
        echo "FAIL: the notice is not centred"; status=1
    fi
    if [ "$w" -lt 160 ]; then
        echo "FAIL: the notice is narrower than its title needs"; status=1
    fi
    xdotool key Return
    [ $status -eq 0 ] && echo "1 passed, 0 failed" || echo "0 passed, 1 failed"
    exit $status'
