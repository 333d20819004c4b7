"""nexula-cleanup: cleans SMILES strings through Nexula.cleanup.

Each input is a line of a file or of standard input, or an argument: its
first word is the SMILES, and the rest after the one tab or blank that ends
it (a name or an ID) is kept.  Each input gives one line on standard output,
in input order: the cleaned SMILES, or "ERROR: <smiles>: <reason>", followed
by that separator and the rest.  Blank lines are skipped; lines may end in
LF, CR LF or a lone CR.  Bytes that are not UTF-8 are reported as
"input is not valid UTF-8" and written back as they were read.
"""

import argparse
import collections
import os
import re
import signal
import sys

import Nexula

PROG = "nexula-cleanup"
# Library threads the toolkit has slots for; more workers would find none.
MAX_JOBS = 256
NOT_UTF8 = "input is not valid UTF-8"


def parser():
    p = argparse.ArgumentParser(
        prog=PROG, formatter_class=argparse.RawDescriptionHelpFormatter,
        description="Cleans SMILES: keeps the largest molecule, neutralises it, writes\n"
        "nitro-type groups pentavalent and prints its unique Kekule SMILES.",
        epilog="""\
Each input is a line of a file or of standard input, or an argument.  Its
first word is the SMILES; the rest (after the one tab or blank that ends
the SMILES, kept as read) follows the result, so that results join back to
names or IDs.  Each input gives one output line, in input order:

  <cleaned SMILES><rest>
  ERROR: <smiles>: <reason><rest>

Blank lines are skipped; lines may end in LF, CR LF or a lone CR.  Without
SMILES or -f the inputs come from standard input, unless it is a terminal.

Exit status: 0 all inputs cleaned, 1 some input failed, 2 usage error,
unreadable input or unwritable output, 130 interrupted, 141 output closed
early.""")
    p.add_argument("smiles", nargs="*", metavar="SMILES",
                   help="SMILES to clean (each as a line: the first word, then the rest)")
    p.add_argument("-f", "--file", action="append", default=[], metavar="FILE",
                   help="read the inputs from FILE, one a line ('-': standard input); "
                        "may be given more than once")
    p.add_argument("-j", "--jobs", type=jobs, default=1, metavar="N",
                   help="clean with N threads (1 to %d, default 1); the output is the same "
                        "as with one" % MAX_JOBS)
    p.add_argument("--version", action="version",
                   version="%s %s" % (PROG, getattr(Nexula, "__version__", "unknown")))
    return p


def jobs(text):
    try:
        n = int(text)
    except ValueError:
        n = 0
    if not 1 <= n <= MAX_JOBS:
        raise argparse.ArgumentTypeError("N must be a whole number from 1 to %d: %r"
                                         % (MAX_JOBS, text))
    return n


class ReadError(Exception):
    """An input that could not be read on: (name, reason)."""


def say(text):
    """Writes a message of the command to standard error, if it has one."""
    try:
        sys.stderr.write("%s: %s\n" % (PROG, text))
        sys.stderr.flush()
    except (AttributeError, OSError, ValueError):
        pass


def lines_of(chunks):
    """The lines of a binary stream (or of its chunks) without their ends;
    LF, CR LF and a lone CR each end a line."""
    for raw in chunks:
        if raw.endswith(b"\n"):
            raw = raw[:-1]
            if raw.endswith(b"\r"):
                raw = raw[:-1]
        if b"\r" in raw:
            yield from raw.split(b"\r")
        else:
            yield raw


# Leading blanks, the SMILES word, and the rest from the separator on.
INPUT = re.compile(rb"[ \t\v\f]*([^ \t\v\f]+)(.*)", re.S)


def split_input(line):
    """(smiles, rest) of an input line, both bytes; rest starts with the
    separator that ended the SMILES.  None for a blank line."""
    m = INPUT.match(line)
    return m.groups() if m else None


def clean_one(item):
    """The output line of one input and whether it failed."""
    smiles, rest = item
    try:
        text = smiles.decode("utf-8")
    except UnicodeDecodeError:
        return b"ERROR: " + smiles + b": " + NOT_UTF8.encode() + rest + b"\n", True
    try:
        result = Nexula.cleanup(text)
    except Exception as exc:  # every failure is reported, none stops the run
        reason = getattr(exc, "reason", None) or str(exc)
        return b"ERROR: " + smiles + b": " + reason.encode("utf-8", "replace") + rest + b"\n", True
    return result.encode("utf-8") + rest + b"\n", False


def inputs_of(args, streams):
    # (an argument is read as the text of lines, so that no output line
    # holds a line end; one without a SMILES is one input all the same)
    for arg in args.smiles:
        lines = list(lines_of(os.fsencode(arg).splitlines(keepends=True)))
        items = [item for item in map(split_input, lines) if item]
        yield from items or [(b"".join(lines), b"")]
    for name, stream in streams:
        # (only a read fails here: what the consumer does with an item does
        # not come back into this generator)
        try:
            for line in lines_of(stream):
                item = split_input(line)
                if item:
                    yield item
        except OSError as exc:
            raise ReadError(name, exc.strerror or str(exc)) from None


def run_serial(items, out):
    failed = False
    for item in items:
        line, bad = clean_one(item)
        failed |= bad
        out.write(line)
    return failed


def run_threads(items, out, n):
    """Cleans with n threads; results are written in input order as soon as
    they and all before them are done, with a few inputs a thread read
    ahead.  (One input a task: a batch would hold results back while a slow
    input stream is read.)"""
    from concurrent.futures import ThreadPoolExecutor
    failed = False
    pending = collections.deque()
    pool = ThreadPoolExecutor(max_workers=n)
    try:
        try:
            for item in items:
                pending.append(pool.submit(clean_one, item))
                while len(pending) > 8 * n or (pending and pending[0].done()):
                    line, bad = pending.popleft().result()
                    failed |= bad
                    out.write(line)
        except ReadError:
            # the inputs read before the failure give their lines
            while pending:
                out.write(pending.popleft().result()[0])
            raise
        while pending:
            line, bad = pending.popleft().result()
            failed |= bad
            out.write(line)
    finally:
        for f in pending:
            f.cancel()
        pool.shutdown(wait=False, cancel_futures=True)
    return failed


def main(argv=None):
    argv = sys.argv if argv is None else argv
    p = parser()
    args = p.parse_args(argv[1:])
    if args.smiles and args.file:
        p.error("give SMILES or -f FILE, not both")
    if not args.smiles and not args.file:
        if sys.stdin is None or sys.stdin.isatty():
            p.print_usage(sys.stderr)
            say("no SMILES given, and standard input is a terminal")
            return 2
        args.file = ["-"]
    if sys.stdout is None:
        say("standard output: closed")
        return 2
    streams = []
    for name in args.file:
        if name == "-":
            if sys.stdin is None:
                say("standard input: closed")
                return 2
            streams.append(("standard input", sys.stdin.buffer))
            continue
        try:
            streams.append((name, open(name, "rb")))
        except OSError as exc:
            say("%s: %s" % (name, exc.strerror or exc))
            return 2
    out = sys.stdout.buffer
    items = inputs_of(args, streams)
    try:
        if args.jobs > 1:
            failed = run_threads(items, out, args.jobs)
        else:
            failed = run_serial(items, out)
    except ReadError as exc:
        out.flush()
        say("%s: %s" % exc.args)
        return 2
    out.flush()
    return 1 if failed else 0


def quiet_exit(status):
    """Ends at once without the interpreter's own clean-up (worker threads
    are not waited for, a broken output is not flushed again)."""
    try:
        sys.stderr.flush()
    finally:
        os._exit(status)


def interrupted(*_):
    """Ends on Ctrl-C, with what was written out flushed where it can be."""
    try:
        sys.stdout.flush()
    except Exception:
        pass
    quiet_exit(128 + signal.SIGINT)


def run():
    """The command: main() with a quiet end on a closed output (status 141,
    as when killed by SIGPIPE) and on Ctrl-C (status 130).  Ctrl-C ends the
    command from its handler: raised as an exception it can land inside the
    thread pool's own locking, which then fails with an error of its own."""
    signal.signal(signal.SIGINT, interrupted)
    try:
        status = main()
    except BrokenPipeError:
        quiet_exit(128 + signal.SIGPIPE)
    except KeyboardInterrupt:
        interrupted()
    except OSError as exc:
        # (only writes are left to fail here: a failed read is a ReadError)
        say("standard output: %s" % (exc.strerror or exc))
        quiet_exit(2)
    sys.exit(status)


if __name__ == "__main__":
    run()
