"""Cleanup throughput of Python threads calling Nexula.cleanup on a file of
SMILES, beside one thread's, with every result checked against one thread's.

Usage: PYTHONPATH=build/python /usr/bin/python3 bench/nexula_threads.py FILE [THREADS] [SECONDS]
(FILE defaults to $ZB_NEXULA_FIXTURE, THREADS to 8, SECONDS to 5.)
"""

import os
import sys
import threading
import time

import Nexula

DEFAULT = os.environ.get("ZB_NEXULA_FIXTURE", "")


def clean(smiles):
    try:
        return Nexula.cleanup(smiles)
    except Nexula.error:
        return None


def run(inputs, expected, threads, seconds):
    """Cleanups per second of `threads` threads and the number of results
    that differ from `expected`.  Each thread keeps its results in a list
    of its own and they are compared once the clock has stopped, so that
    the timed loop holds the interpreter lock for no more than a call."""
    done = [0] * threads
    differ = [0] * threads
    ends = [0.0] * threads
    stop = time.perf_counter() + seconds

    def work(k):
        n = len(inputs)
        start = k * 17 % n
        order = inputs[start:] + inputs[:start]
        want = expected[start:] + expected[:start]
        cleanup, error = Nexula.cleanup, Nexula.error
        rounds = []
        while time.perf_counter() < stop:
            got = []
            put = got.append
            for s in order:
                try:
                    put(cleanup(s))
                except error:
                    put(None)
            rounds.append(got)
        ends[k] = time.perf_counter()
        done[k] = n * len(rounds)
        differ[k] = sum(1 for got in rounds for a, b in zip(got, want) if a != b)

    start = time.perf_counter()
    workers = [threading.Thread(target=work, args=(k,)) for k in range(threads)]
    for w in workers:
        w.start()
    for w in workers:
        w.join()
    # (each thread's clock stops before it compares its results)
    return sum(done) / (max(ends) - start), sum(differ)


def main(argv):
    path = argv[1] if len(argv) > 1 else DEFAULT
    if not path:
        sys.stderr.write(__doc__)
        return 2
    threads = int(argv[2]) if len(argv) > 2 else 8
    seconds = float(argv[3]) if len(argv) > 3 else 5.0
    with open(path) as f:
        inputs = [w[0] for w in (line.split() for line in f) if w and not w[0].startswith("#")]
    devnull = os.open(os.devnull, os.O_WRONLY)
    saved = os.dup(2)
    os.dup2(devnull, 2)  # the toolkit's lines for failed inputs
    try:
        expected = [clean(s) for s in inputs]
        one, _ = run(inputs, expected, 1, seconds)
        many, differ = run(inputs, expected, threads, seconds)
    finally:
        os.dup2(saved, 2)
    print("1 thread: %.0f cleanups/s; %d threads: %.0f cleanups/s (%.2fx), %d results differ"
          % (one, threads, many, many / one, differ))
    return 1 if differ else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
