#!/usr/bin/env bash
# What the unit tests cannot show: under limits of memory and open files the commands and the Python
# package report what they cannot have, and never abort. Usage: scripts/check-limits.sh [build folder]
set -uo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
failed=0
fail() { echo "check-limits: $*" >&2; failed=1; }

# Rows beyond the memory there is: a MemoryError, the interpreter alive.
out=$( (ulimit -v 1500000; PYTHONPATH="$build/python" /usr/bin/python3 -c '
import torvale
try:
    torvale.simulate(reactions=200_000_000, series=2, threads=2, seed=1)
except MemoryError:
    print("MemoryError")
') 2>&1)
[ "$out" = "MemoryError" ] || fail "simulate beyond memory gave: $out"

# Threads that cannot be had: those there are do the work, with the same output.
expected=$("$build/sim/torvale-sim" --seed 1 --series 200 --reactions 100 --threads 1 --csv | md5sum)
got=$( (ulimit -v 300000; "$build/sim/torvale-sim" --seed 1 --series 200 --reactions 100 --threads 1024 --csv) 2>&1 | md5sum)
[ "$got" = "$expected" ] || fail "torvale-sim with threads beyond memory differs from one thread"

# The same from Python: stacks too large for a second thread leave the work to the first.
simulate='import torvale; print(torvale.simulate(reactions=100, series=200, threads=THREADS, seed=1).to_csv())'
expected=$(PYTHONPATH="$build/python" /usr/bin/python3 -c "${simulate/THREADS/1}" | md5sum)
got=$( (ulimit -v 1500000; ulimit -s 600000; PYTHONPATH="$build/python" /usr/bin/python3 -c "${simulate/THREADS/8}") 2>&1 | md5sum)
[ "$got" = "$expected" ] || fail "simulate with threads beyond memory differs from one thread"

# A chart that cannot be drawn (no files to open for the chart library's platform): a message and
# status 1, the summary written before it.
plotted=$(mktemp -d)
(cd "$plotted" && bash -c "ulimit -n 4; exec '$build/sim/torvale-sim' --seed 1 --plot h.png" > out.txt 2> err.txt)
status=$?
grep -q "^stationary mean" "$plotted/out.txt" && [ $status = 1 ] && grep -q "^torvale-sim: cannot draw" "$plotted/err.txt" \
    || fail "a chart beyond the open files gave status $status: $(cat "$plotted/err.txt")"
rm -rf "$plotted"

[ $failed -eq 0 ] && echo "check-limits: limits of memory, threads and open files give messages, never an abort"
exit $failed
