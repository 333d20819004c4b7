"""Cleans N inputs of a SMILES file through Nexula.cleanup, cycling over the
file: a fixed amount of work for instruction counts.

Usage: PYTHONPATH=build/python /usr/bin/python3 bench/clean_n.py FILE N
With N = 0 only the module is loaded and the file read, so that
../shared/tools/instructions.sh gives the instructions per cleanup.
"""

import os
import sys

import Nexula


def main(argv):
    if len(argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    with open(argv[1]) as f:
        inputs = [w[0] for w in (line.split() for line in f) if w and not w[0].startswith("#")]
    n = int(argv[2])
    devnull = os.open(os.devnull, os.O_WRONLY)
    os.dup2(devnull, 2)  # the toolkit's lines for failed inputs
    try:
        Nexula.cleanup("C")  # the start-up, counted in the N = 0 run as well
    except Nexula.error:
        pass
    for i in range(n):
        try:
            Nexula.cleanup(inputs[i % len(inputs)])
        except Nexula.error:
            pass
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
