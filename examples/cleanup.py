"""Cleaning SMILES from Python with the module Nexula: each argument is
cleaned and printed; a failure prints the toolkit's error number and reason.

    python3 cleanup.py 'CC(=O)[O-].[Na+]' C1CC
"""
import sys

import Nexula


def main(args):
    failed = False
    for smiles in args:
        try:
            print(Nexula.cleanup(smiles=smiles))
        except Nexula.error as e:
            # str(e) is the module's message; code and reason say why.
            failed = True
            print("ERROR: %s: %s (error %s)" % (smiles, e.reason, e.code))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
