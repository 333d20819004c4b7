"""The ./nexula-cleanup command: options, inputs from arguments, files and
standard input, one output line per input with the rest of its line kept,
failures with their reasons, threads, and quiet ends on a closed output and
on Ctrl-C."""

import os
import pty
import signal
import subprocess
import tempfile
import unittest

import Nexula
from nexula_testutil import SOURCE_DIR, library_error_text

COMMAND = os.path.join(SOURCE_DIR, "nexula-cleanup")
FIXTURE = os.environ.get("ZB_NEXULA_FIXTURE") or os.path.join(SOURCE_DIR, "tests", "data",
                                                               "druglike.smi")


def environment(**extra):
    env = dict(os.environ)
    if "ZB_BUILD_DIR" in env:
        env["NEXULA_BUILD_DIR"] = env["ZB_BUILD_DIR"]
    env.update(extra)
    return env


def run(args, stdin=b"", command=COMMAND, **kwargs):
    """(status, stdout, stderr) of the command, all bytes but the status."""
    proc = subprocess.run([command] + args, input=stdin, capture_output=True,
                          env=environment(), timeout=300, **kwargs)
    return proc.returncode, proc.stdout, proc.stderr


def scratch_file(data):
    f = tempfile.NamedTemporaryFile("wb", suffix=".smi", delete=False)
    with f:
        f.write(data)
    return f.name


class Options(unittest.TestCase):
    def test_table(self):
        version = ("nexula-cleanup %s\n" % Nexula.__version__).encode()
        # args, status, what stdout starts with, what stderr holds
        cases = [
            (["--help"], 0, b"usage: nexula-cleanup", b""),
            (["-h"], 0, b"usage: nexula-cleanup", b""),
            (["--version"], 0, version, b""),
            (["-x"], 2, b"", b"unrecognized arguments: -x"),
            (["--frobnicate", "CCO"], 2, b"", b"unrecognized arguments: --frobnicate"),
            (["-j", "0", "CCO"], 2, b"", b"-j/--jobs"),
            (["-j", "many", "CCO"], 2, b"", b"-j/--jobs"),
            (["-j", "1000", "CCO"], 2, b"", b"-j/--jobs"),
            (["-f"], 2, b"", b"expected one argument"),
            (["-f", "/nonexistent/input.smi"], 2, b"",
             b"nexula-cleanup: /nonexistent/input.smi: No such file or directory"),
            (["-f", "-", "CCO"], 2, b"", b"not both"),
        ]
        for args, status, out, err in cases:
            got = run(args)
            self.assertEqual(got[0], status, (args, got))
            self.assertTrue(got[1].startswith(out), (args, got))
            if out == b"":
                self.assertEqual(got[1], b"", args)
            self.assertIn(err, got[2], (args, got))
            if status == 2 and b"No such file" not in err:  # usage errors show the usage
                self.assertIn(b"usage: nexula-cleanup", got[2], args)
        help_text = run(["--help"])[1]
        for word in [b"-f FILE", b"-j N", b"--version", b"ERROR: <smiles>: <reason><rest>"]:
            self.assertIn(word, help_text)

    def test_no_arguments_at_a_terminal_is_a_usage_error(self):
        master, slave = pty.openpty()
        try:
            proc = subprocess.run([COMMAND], stdin=slave, capture_output=True,
                                  env=environment(), timeout=60)
        finally:
            os.close(slave)
            os.close(master)
        self.assertEqual(proc.returncode, 2)
        self.assertEqual(proc.stdout, b"")
        self.assertIn(b"usage: nexula-cleanup", proc.stderr)
        self.assertIn(b"standard input is a terminal", proc.stderr)

    def test_reached_through_a_symbolic_link_on_path(self):
        with tempfile.TemporaryDirectory() as bindir:
            os.symlink(COMMAND, os.path.join(bindir, "nexula-cleanup"))
            env = environment(PATH=bindir + os.pathsep + os.environ.get("PATH", ""))
            proc = subprocess.run(["nexula-cleanup", "OCC"], capture_output=True, env=env,
                                  cwd=bindir, timeout=300)
        self.assertEqual((proc.returncode, proc.stdout), (0, b"CCO\n"), proc.stderr)


class Inputs(unittest.TestCase):
    # The toolkit's own message for a text that is no structure.
    UNDECODABLE = library_error_text(283).encode() + b"."
    # Lines of an input file and the output lines they give: the first word
    # is cleaned, the rest after its separator (as read) is kept, failures
    # say why; blank lines are skipped.
    LINES = [
        (b"CCO ethanol", b"CCO ethanol"),
        (b"[Na+].CC(=O)[O-]\tsodium acetate\t17", b"CC(O)=O\tsodium acetate\t17"),
        (b"  OCC  two blanks ", b"CCO  two blanks "),
        (b"C1CC\tring", b"ERROR: C1CC: Unclosed ring descriptor 1.\tring"),
        (b"CO2 carbon dioxide", b"ERROR: CO2: Unclosed ring descriptor 2."
                                b" carbon dioxide"),
        (b"[Xx]", b"ERROR: [Xx]: Syntax error in smiles string `[Xx]'."),
        (b"benzene", b"ERROR: benzene: " + UNDECODABLE),
        (b"", None),
        (b" \t ", None),
        (b"C\xffC id 5", b"ERROR: C\xffC: input is not valid UTF-8 id 5"),
        (b"\xe4\xb8\xad", b"ERROR: \xe4\xb8\xad: " + UNDECODABLE),
        (b"C\x00C nul", b"ERROR: C\x00C: embedded null character nul"),
        (b"N", b"N"),
    ]

    def expected(self):
        return b"".join(out + b"\n" for _, out in self.LINES if out is not None)

    def test_file_and_standard_input_alike_for_every_line_end(self):
        want = self.expected()
        for end in [b"\n", b"\r\n", b"\r"]:
            data = end.join(line for line, _ in self.LINES) + end
            name = scratch_file(data)
            try:
                for args, stdin in [(["-f", name], b""), (["-f", "-"], data), ([], data),
                                    (["-j", "3", "-f", name], b"")]:
                    status, out, _ = run(args, stdin)
                    self.assertEqual(out, want, (end, args))
                    self.assertEqual(status, 1, (end, args))
            finally:
                os.unlink(name)
        # No line end after the last line, and line ends mixed.
        status, out, _ = run([], b"CCO a\rOCC b\r\nN c\nC")
        self.assertEqual(out, b"CCO a\nCCO b\nN c\nC\n")
        self.assertEqual(status, 0)

    def test_arguments_are_inputs_too(self):
        status, out, _ = run(["OCC", "CCO ethanol", "C1CC", ""])
        self.assertEqual(status, 1)
        self.assertEqual(out, b"CCO\nCCO ethanol\nERROR: C1CC: Unclosed ring descriptor 1.\n"
                              b"ERROR: : Received Zero Length SMILES string\n")

    def test_several_files_in_order(self):
        a, b = scratch_file(b"OCC a\n"), scratch_file(b"C1CC b\nN c\n")
        try:
            self.assertEqual(run(["-f", a, "-f", b])[:2],
                             (1, b"CCO a\nERROR: C1CC: Unclosed ring descriptor 1. b\nN c\n"))
        finally:
            os.unlink(a)
            os.unlink(b)

    def test_no_input_is_no_failure(self):
        self.assertEqual(run([], stdin=b"\n\n")[:2], (0, b""))

    def test_the_module_reports_its_lines_on_standard_error_only(self):
        status, out, err = run(["CO2"])
        self.assertEqual(out, b"ERROR: CO2: Unclosed ring descriptor 2.\n")
        self.assertIn(b"ERROR, failed to parse CO2\n", err)


class Threads(unittest.TestCase):
    def test_output_in_input_order_identical_to_one_thread(self):
        with open(FIXTURE, "rb") as f:
            lines = [l for l in f.read().splitlines() if l.strip() and not l.startswith(b"#")]
        # IDs keep the order visible; failing inputs are mixed in.
        data = b"".join(b"%s\tid%d\n" % (l.split()[0], i) for i, l in enumerate(lines * 3))
        data += b"C1CC\tbad\n" + b"".join(b"%s\tid%d\n" % (l.split()[0], i)
                                         for i, l in enumerate(lines[:50]))
        one = run(["-j", "1"], data)
        self.assertEqual(one[0], 1)
        self.assertEqual(len(one[1].splitlines()), len(lines) * 3 + 51)
        for n in ["2", "4", "24"]:
            self.assertEqual(run(["-j", n], data)[:2], one[:2], n)
            self.assertEqual(run(["--jobs=" + n], data)[:2], one[:2], n)


class Ends(unittest.TestCase):
    def test_closed_output_ends_quietly(self):
        name = scratch_file(b"CCO ethanol\n" * 40000)
        try:
            for args in [[], ["-j", "4"]]:
                with open(name, "rb") as stdin:
                    proc = subprocess.Popen([COMMAND] + args, stdin=stdin,
                                            stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                            env=environment())
                # The reader takes one line and goes away; the command writes on.
                self.assertEqual(proc.stdout.readline(), b"CCO ethanol\n")
                proc.stdout.close()
                err = proc.stderr.read()
                proc.stderr.close()
                self.assertEqual(proc.wait(timeout=300), 128 + signal.SIGPIPE, err)
                self.assertEqual(err, b"", args)
        finally:
            os.unlink(name)

    def test_ctrl_c_ends_quietly_with_130(self):
        for args in [[], ["-j", "4"]]:
            proc = subprocess.Popen([COMMAND] + args, stdin=subprocess.PIPE,
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                    env=environment(PYTHONUNBUFFERED="1"))
            # Once a result is out the command is running; its input stays
            # open, so it waits for more when the interrupt comes.
            proc.stdin.write(b"OCC\n" * (1 if not args else 40))
            proc.stdin.flush()
            self.assertEqual(proc.stdout.readline(), b"CCO\n")
            proc.send_signal(signal.SIGINT)
            status = proc.wait(timeout=60)
            err = proc.stderr.read()
            proc.stdin.close()
            proc.stdout.close()
            proc.stderr.close()
            self.assertEqual(status, 130, err)
            self.assertEqual(err, b"", args)



class Faults(unittest.TestCase):
    """Output that cannot be written, input that cannot be read and a closed
    standard error are reported (when there is somewhere to say it) with
    status 2, not left to a traceback with the status of a failed input."""

    def test_unwritable_output(self):
        for args in [["OCC"], ["-j", "4", "OCC", "C1CC"]]:
            for where, reason in [(open("/dev/full", "wb"),
                                   b"No space left on device"), (None, b"closed")]:
                kwargs = {"stdout": where} if where else {"preexec_fn": lambda: os.close(1)}
                proc = subprocess.run([COMMAND] + args, stderr=subprocess.PIPE, env=environment(),
                                      timeout=300, **kwargs)
                if where:
                    where.close()
                self.assertEqual(proc.returncode, 2, (args, proc.stderr))
                self.assertIn(b"nexula-cleanup: standard output: " + reason, proc.stderr)
                self.assertNotIn(b"Traceback", proc.stderr)
                self.assertNotIn(b"Exception ignored", proc.stderr)

    def test_unreadable_input_after_some_lines(self):
        good = scratch_file(b"OCC a\nN b\n")
        try:
            for args in [[], ["-j", "3"]]:
                status, out, err = run(args + ["-f", good, "-f", "/proc/self/mem"])
                self.assertEqual(status, 2, (args, err))
                # The lines read before the failure give their results.
                self.assertEqual(out, b"CCO a\nN b\n", args)
                self.assertIn(b"nexula-cleanup: /proc/self/mem: Input/output error", err)
                self.assertNotIn(b"Traceback", err)
        finally:
            os.unlink(good)

    def test_standard_input_a_directory(self):
        d = os.open("/", os.O_RDONLY)
        try:
            proc = subprocess.run([COMMAND], stdin=d, capture_output=True, env=environment(),
                                  timeout=300)
        finally:
            os.close(d)
        self.assertEqual((proc.returncode, proc.stdout), (2, b""), proc.stderr)
        self.assertIn(b"nexula-cleanup: standard input: Is a directory", proc.stderr)

    def test_closed_standard_error_keeps_the_status(self):
        for args, status in [(["-f", "/nonexistent/input.smi"], 2), (["C1CC", "OCC"], 1),
                             (["OCC"], 0), (["-j", "0"], 2)]:
            proc = subprocess.run([COMMAND] + args, stdout=subprocess.PIPE, env=environment(),
                                  timeout=300, preexec_fn=lambda: os.close(2))
            self.assertEqual(proc.returncode, status, args)


class ArgumentLines(unittest.TestCase):
    def test_an_argument_holding_line_ends_is_read_as_lines(self):
        # args, output: each input gives one output line, never one that
        # a line end splits
        cases = [
            (["C\nC"], b"C\nC\n"),
            (["CCO a\r\nN b", "OCC"], b"CCO a\nN b\nCCO\n"),
            (["CC\rO x"], b"CC\nO x\n"),
            (["OCC\n"], b"CCO\n"),
            (["\n\nN\n\n"], b"N\n"),
            (["\n"], b"ERROR: : Received Zero Length SMILES string\n"),
            (["C1CC r\nN"], b"ERROR: C1CC: Unclosed ring descriptor 1. r\nN\n"),
        ]
        for args, want in cases:
            status, out, err = run(args)
            self.assertEqual(out, want, args)
            self.assertEqual(status, 1 if b"ERROR" in want else 0, args)


if __name__ == "__main__":
    unittest.main()
