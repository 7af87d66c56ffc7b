"""Python's simulate of 10^7 reactions (ten series of a million) on 1 and 2 threads: the best of
three times, and the peak memory of a process that does only that, against the result's size.
Run: PYTHONPATH=build/python /usr/bin/python3 bench/bench_simulate.py"""
import subprocess
import sys
import time

CHILD = """
import resource, sys, torvale
before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
df = torvale.simulate(reactions=10**6, series=10, seed=1, threads=int(sys.argv[1]))
after = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
print(before, after, df.memory_usage(deep=True).sum() // 1024)
"""

for threads in (1, 2):
    best = float("inf")
    for _ in range(3):
        start = time.perf_counter()
        out = subprocess.run([sys.executable, "-c", CHILD, str(threads)], capture_output=True, text=True, check=True)
        best = min(best, time.perf_counter() - start)
    before, after, result = map(int, out.stdout.split())
    print(f"threads {threads}: best {best:.2f} s (with the interpreter's start); "
          f"peak {after // 1024} MB after import {before // 1024} MB, result {result // 1024} MB: "
          f"{(after - before - result) // 1024} MB beyond the result")
