"""Cleans SMILES strings through Nexula.cleanup.

Usage: nexula_cleanup.py [SMILES ...] | -f FILE
Without arguments the SMILES are read from standard input.  From a file or
standard input the first word of each line is cleaned and blank lines are
skipped.  One line per input goes to standard output, in order: the result,
or "ERROR: <input>: <message>".  The exit status is 1 when any input failed.
"""

import sys

import Nexula


def first_words(stream):
    for line in stream:
        words = line.split()
        if words:
            yield words[0]


def clean_all(inputs, out):
    failed = False
    for smiles in inputs:
        try:
            result = Nexula.cleanup(smiles)
        except Exception as exc:  # every failure is reported, none stops the run
            failed = True
            out.write("ERROR: %s: %s\n" % (smiles, exc))
        else:
            out.write(result + "\n")
    return failed


def main(argv):
    # Bytes that are not UTF-8 pass through unchanged; the module rejects them.
    sys.stdout.reconfigure(errors="surrogateescape")
    args = argv[1:]
    if args[:1] == ["-f"]:
        if len(args) != 2:
            sys.stderr.write("usage: nexula-cleanup [SMILES ...] | -f FILE\n")
            return 2
        try:
            stream = open(args[1], encoding="utf-8", errors="surrogateescape")
        except OSError as exc:
            sys.stderr.write("nexula-cleanup: %s\n" % exc)
            return 2
        with stream:
            failed = clean_all(first_words(stream), sys.stdout)
    elif args:
        failed = clean_all(args, sys.stdout)
    else:
        sys.stdin.reconfigure(errors="surrogateescape")
        failed = clean_all(first_words(sys.stdin), sys.stdout)
    sys.stdout.flush()
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
