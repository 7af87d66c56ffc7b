#!/usr/bin/env bash
# Checks under a real window manager what the offscreen tests cannot: a notice's frame is centred
# on the screen, over a maximized and over a restored window, and wide enough for its whole title;
# the window's class is the one the menu entry names. Runs Torvale under Xvfb with openbox, types
# a bad A, clicks Start and measures the notice. Usage: scripts/check-notices.sh
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
ensure_packages "${BUILD_PACKAGES[@]}" xvfb xauth xdotool x11-utils openbox wmctrl
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build --target Torvale
class=$(sed -n 's/^StartupWMClass=//p' data/org.torvale.Torvale.desktop)
xvfb-run -a -s '-screen 0 1280x800x24' bash -c '
    set -euo pipefail
    class=$1
    openbox >/dev/null 2>&1 & wm=$!
    sleep 1
    build/Torvale & app=$!
    trap "kill $app $wm 2>/dev/null" EXIT
    for _ in $(seq 50); do xdotool search --name "^Form1$" >/dev/null 2>&1 && break; sleep 0.1; done
    sleep 1
    form=$(xdotool search --name "^Form1$" | head -n 1)
    passed=0; failed=0
    check() { if eval "$2"; then passed=$((passed + 1)); else echo "FAIL: $1"; failed=$((failed + 1)); fi; }

    # The class task bars match against the menu entry.
    wm_class=$(xprop -id "$form" WM_CLASS | sed -n "s/.*= \"[^\"]*\", \"\([^\"]*\)\"/\1/p")
    echo "window class $wm_class, menu entry StartupWMClass $class"
    check "the window class is not the menu entry'"'"'s" "[ \"$wm_class\" = \"$class\" ]"

    measure() {
        xdotool mousemove --window "$form" 60 42 click 1 key ctrl+a type x
        xdotool mousemove --window "$form" 300 436 click 1
        for _ in $(seq 50); do xdotool search --onlyvisible --name "^Torvale$" >/dev/null 2>&1 && break; sleep 0.1; done
        sleep 0.5
        notice=$(xdotool search --onlyvisible --name "^Torvale$" | head -n 1)
        # The frame is the window manager'"'"'s parent of the notice: its geometry is what the user sees.
        frame=$(xwininfo -id "$notice" -tree | sed -n "s/.*Parent window id: \(0x[0-9a-f]*\).*/\1/p")
        if xwininfo -id "$frame" | grep -q "(the root window)"; then
            check "no frame around the notice" false
        else
            eval "$(xwininfo -id "$frame" | awk "/Absolute upper-left X/{print \"x=\"\$NF} /Absolute upper-left Y/{print \"y=\"\$NF} /Width/{print \"w=\"\$NF} /Height/{print \"h=\"\$NF}")"
            # Twice the centre, so that half pixels count.
            cx2=$((2 * x + w)); cy2=$((2 * y + h))
            echo "$1: notice frame ${w}x${h} at ${x},${y}: centre $((cx2 / 2)),$((cy2 / 2)) on a 1280x800 screen"
            check "the notice over a $1 window is not centred" "[ \$((cx2 - 1280)) -le 1 ] && [ \$((1280 - cx2)) -le 1 ] && [ \$((cy2 - 800)) -le 1 ] && [ \$((800 - cy2)) -le 1 ]"
            check "the notice is narrower than its title needs" "[ $w -ge 160 ]"
        fi
        xdotool key Return
        sleep 0.5
    }
    measure maximized
    wmctrl -i -r "$form" -b remove,maximized_vert,maximized_horz
    xdotool windowsize --sync "$form" 900 600 windowmove --sync "$form" 40 30
    sleep 1
    measure restored
    echo "$passed passed, $failed failed"
    [ $failed -eq 0 ]' bash "$class"
