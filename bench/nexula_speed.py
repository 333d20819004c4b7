"""Cleanups per second through Nexula.cleanup on a file of SMILES.

Usage: PYTHONPATH=build/python /usr/bin/python3 bench/nexula_speed.py FILE [SECONDS]
(FILE defaults to $ZB_NEXULA_FIXTURE.)
The first word of each line is one input; failures are counted apart.
"""

import os
import sys
import time

import Nexula

DEFAULT = os.environ.get("ZB_NEXULA_FIXTURE", "")


def main(argv):
    path = argv[1] if len(argv) > 1 else DEFAULT
    if not path:
        sys.stderr.write(__doc__)
        return 2
    seconds = float(argv[2]) if len(argv) > 2 else 5.0
    with open(path) as f:
        inputs = [w[0] for w in (line.split() for line in f) if w and not w[0].startswith("#")]
    devnull = os.open(os.devnull, os.O_WRONLY)
    saved = os.dup(2)
    os.dup2(devnull, 2)  # the toolkit's lines for failed inputs
    done = failed = 0
    start = time.perf_counter()
    try:
        while time.perf_counter() - start < seconds:
            for smiles in inputs:
                try:
                    Nexula.cleanup(smiles)
                except Nexula.error:
                    failed += 1
            done += len(inputs)
    finally:
        os.dup2(saved, 2)
    elapsed = time.perf_counter() - start
    print("%d cleanups (%d failed) of %d inputs in %.2f s: %.0f cleanups per second"
          % (done, failed, len(inputs), elapsed, done / elapsed))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
