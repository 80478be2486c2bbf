# SPDX-License-Identifier: MIT
"""Wall time of calls in process, for the benchmarks of the Python module."""
import time


def timed(call, repeat=1):
    """The best wall time of `repeat` runs of `call`, and its last result."""
    best, result = None, None
    for _ in range(repeat):
        start = time.perf_counter()
        result = call()
        elapsed = time.perf_counter() - start
        best = elapsed if best is None else min(best, elapsed)
    return best, result
