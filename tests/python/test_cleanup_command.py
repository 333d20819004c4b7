"""The ./nexula-cleanup command: inputs from arguments, a file or standard
input, one output line per input, failures reported and counted."""

import os
import subprocess
import tempfile
import unittest

from nexula_testutil import SOURCE_DIR

COMMAND = os.path.join(SOURCE_DIR, "nexula-cleanup")
UNDEFINED = "Nexula::getCanForm called with undefined smiles!"


def run(args, stdin=b""):
    env = dict(os.environ)
    if "ZB_BUILD_DIR" in env:
        env["NEXULA_BUILD_DIR"] = env["ZB_BUILD_DIR"]
    proc = subprocess.run([COMMAND] + args, input=stdin, capture_output=True, env=env,
                          timeout=300)
    return proc.returncode, proc.stdout.decode("utf-8", "surrogateescape"), proc.stderr


class Failures(unittest.TestCase):
    def test_arguments(self):
        status, out, err = run(["CO2", "C1CC"])
        self.assertEqual(status, 1)
        self.assertEqual(out, "ERROR: CO2: %s\nERROR: C1CC: %s\n" % (UNDEFINED, UNDEFINED))
        # The toolkit's own diagnostics go to standard error only.
        self.assertIn(b"ERROR, failed to parse CO2\n", err)

    def test_file_first_words_blank_lines_skipped(self):
        with tempfile.NamedTemporaryFile("wb", suffix=".smi", delete=False) as f:
            f.write(b"CO2 carbon dioxide\n\n   \nC1CC\tring\n\xff\xfe\n")
            name = f.name
        try:
            status, out, _ = run(["-f", name])
        finally:
            os.unlink(name)
        self.assertEqual(status, 1)
        lines = out.splitlines()
        self.assertEqual(lines[:2], ["ERROR: CO2: " + UNDEFINED, "ERROR: C1CC: " + UNDEFINED])
        self.assertEqual(len(lines), 3)
        # Bytes that are not UTF-8 come back as they were, with the reason.
        self.assertTrue(lines[2].startswith("ERROR: \udcff\udcfe: "), lines[2])

    def test_standard_input_and_embedded_nul(self):
        status, out, _ = run([], stdin=b"C\x00C\nbenzene\n")
        self.assertEqual(status, 1)
        lines = out.splitlines()
        self.assertEqual(len(lines), 2)
        self.assertTrue(lines[0].startswith("ERROR: C\x00C: "), lines[0])
        self.assertEqual(lines[1], "ERROR: benzene: " + UNDEFINED)

    def test_missing_file(self):
        status, out, err = run(["-f", "/nonexistent/input.smi"])
        self.assertEqual(status, 2)
        self.assertEqual(out, "")
        self.assertIn(b"nexula-cleanup:", err)

    def test_no_input_is_no_failure(self):
        self.assertEqual(run([], stdin=b"\n\n")[:2], (0, ""))


if __name__ == "__main__":
    unittest.main()
