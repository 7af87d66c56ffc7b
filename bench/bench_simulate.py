"""Python's simulate of 10^7 reactions (ten series of a million) on 1 and 2 threads: the best of
five calls, each the first of a fresh process (so its result's memory is touched for the first
time, as in use), and the peak memory of such a process against the result's size.
Run: PYTHONPATH=build/python /usr/bin/python3 bench/bench_simulate.py"""
import subprocess
import sys

CHILD = """
import resource, sys, time, torvale
before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
start = time.perf_counter()
df = torvale.simulate(reactions=10**6, series=10, seed=1, threads=int(sys.argv[1]))
seconds = time.perf_counter() - start
after = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
print(seconds, before, after, df.memory_usage(deep=True).sum() // 1024)
"""

for threads in (1, 2):
    best = float("inf")
    for _ in range(5):
        out = subprocess.run([sys.executable, "-c", CHILD, str(threads)], capture_output=True, text=True, check=True)
        seconds, before, after, result = out.stdout.split()
        best = min(best, float(seconds))
    before, after, result = int(before), int(after), int(result)
    print(f"threads {threads}: best {best:.2f} s; "
          f"peak {after // 1024} MB after import {before // 1024} MB, result {result // 1024} MB: "
          f"{(after - before - result) // 1024} MB beyond the result")
