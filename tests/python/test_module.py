"""The module Nexula: its interface, failures and the host interpreter after
the toolkit has started."""

import os
import subprocess
import sys
import threading
import time
import unittest

import Nexula
from nexula_testutil import SOURCE_DIR, library_error_text, run_python

UNDEFINED = "Nexula::getCanForm called with undefined smiles!"
RETURNING_ZERO = "Returning zero for mol pointer! Source smiles was: "


class Interface(unittest.TestCase):
    def test_names(self):
        self.assertTrue(issubclass(Nexula.error, Exception))
        self.assertEqual(Nexula.error.__module__ + "." + Nexula.error.__name__, "Nexula.error")
        self.assertIs(Nexula.error, Nexula.__dict__["error"])
        self.assertTrue(Nexula.cleanup.__doc__.startswith("Cleanup a SMILES string"))
        self.assertEqual((Nexula.error.code, Nexula.error.reason), (None, None))

    def test_help_version_and_keyword_call(self):
        import inspect
        import pydoc
        import re
        text = pydoc.render_doc(Nexula, renderer=pydoc.plaintext)
        for words in ["cleanup(smiles)", "unique Kekule SMILES", "Returns the cleaned SMILES",
                      "Raises Nexula.error", "code", "reason", "class error"]:
            self.assertIn(words, text)
        self.assertEqual(str(inspect.signature(Nexula.cleanup)), "(smiles)")
        with open(__import__("os").path.join(SOURCE_DIR, "CMakeLists.txt")) as f:
            version = re.search(r"project\(zorbek VERSION ([0-9.]+)", f.read()).group(1)
        self.assertEqual(Nexula.__version__, version)
        self.assertEqual(Nexula.cleanup(smiles="OCC"), "CCO")
        for args, kwargs in [((), {"smile": "C"}), (("C",), {"smiles": "C"}),
                             ((), {"smiles": None}), (("C",), {1: "C"}), ((), {1: "C"}),
                             (("C", "C"), {}), ((), {})]:
            with self.assertRaises(TypeError, msg=(args, kwargs)):
                Nexula.cleanup(*args, **kwargs)

    def test_argument_errors_print_nothing_and_do_not_start_the_toolkit(self):
        code = r"""
import sys, Nexula
sys.path.insert(0, %r)
from nexula_testutil import ignored_signals
before = ignored_signals()
for args in [(None,), (), ("C", "C"), (b"C",), (1,)]:
    try:
        Nexula.cleanup(*args)
    except TypeError:
        pass
    else:
        print("no TypeError for", args)
print("started" if ignored_signals() != before else "not started")
""" % (__import__("os").path.dirname(__file__) or ".")
        status, out, err = run_python(code)
        self.assertEqual(status, 0, err)
        self.assertEqual(out, b"not started\n")
        self.assertEqual(err, b"")

    def test_embedded_nul_raises_the_hosts_value_error(self):
        with self.assertRaises(ValueError):
            Nexula.cleanup("C\0C")


class Failures(unittest.TestCase):
    def test_empty_string(self):
        status, out, err = run_python(r"""
import Nexula
try:
    Nexula.cleanup("")
except Nexula.error as e:
    print(e)
""")
        self.assertEqual(status, 0, err)
        self.assertEqual(out.decode(), UNDEFINED + "\n")
        self.assertEqual(err.decode(), RETURNING_ZERO + "\n")

    def test_undecodable_text(self):
        for bad in ["CO2", "C1CC", "benzene", "C\u00e9C", "\u4e2d"]:
            status, out, err = run_python(r"""
import sys, Nexula
try:
    Nexula.cleanup(sys.stdin.read())
except Nexula.error as e:
    print(e)
""", stdin=bad.encode())
            self.assertEqual(status, 0, err)
            self.assertEqual(out.decode(), UNDEFINED + "\n", bad)
            lines = "ERROR, failed to parse %s\n%s%s\n" % (bad, RETURNING_ZERO, bad)
            # Numbered toolkit diagnostics may come first.
            self.assertTrue(err.decode().endswith(lines), (bad, err))

    def test_the_exception_carries_the_toolkits_reason(self):
        # input, code, reason; str(e) stays the module's message, and the
        # module's standard error holds only its own two lines.
        cases = [
            ("C1CC", 204, "Unclosed ring descriptor 1."),
            ("CO2", 204, "Unclosed ring descriptor 2."),
            ("CC(C)(C)(C)(C)C1CC1C1CC", 204, "Unclosed ring descriptor 1."),
            ("[Xx]", 138, "Syntax error in smiles string `[Xx]'."),
            ("benzene", 283, library_error_text(283) + "."),
            ("", None, "Received Zero Length SMILES string"),
        ]
        code = r"""
import json, sys, Nexula
try:
    Nexula.cleanup(sys.argv[1])
except Nexula.error as e:
    print(json.dumps([str(e), e.code, e.reason]))
"""
        for smiles, number, reason in cases:
            status, out, err = run_python(code, args=[smiles])
            self.assertEqual(status, 0, err)
            self.assertEqual(__import__("json").loads(out), [UNDEFINED, number, reason], smiles)
            lines = RETURNING_ZERO + smiles + "\n"
            if smiles:
                lines = "ERROR, failed to parse %s\n" % smiles + lines
            self.assertEqual(err.decode(), lines, smiles)
        # A later request that succeeds is not given an earlier reason.
        self.assertEqual(Nexula.cleanup("CCO"), "CCO")

    def test_same_failure_from_another_thread(self):
        got = []

        def work():
            try:
                Nexula.cleanup("")
            except Nexula.error as e:
                got.append(str(e))

        t = threading.Thread(target=work)
        t.start()
        t.join()
        self.assertEqual(got, [UNDEFINED])


class HostAfterStartUp(unittest.TestCase):
    def test_signals_sleep_and_subprocess(self):
        status, out, err = run_python(r"""
import os, signal, subprocess, sys, time
import Nexula
try:
    Nexula.cleanup("")
except Nexula.error:
    pass
try:
    os.kill(os.getpid(), signal.SIGINT)
    time.sleep(5)
    print("no interrupt")
except KeyboardInterrupt:
    print("interrupted")
t = time.monotonic()
time.sleep(0.3)
print("slept", time.monotonic() - t >= 0.29)
p = subprocess.run([sys.executable, "-c", "print(6 * 7)"], capture_output=True)
print(p.returncode, p.stdout.decode().strip())
""")
        self.assertEqual(status, 0, err)
        self.assertEqual(out.decode(), "interrupted\nslept True\n0 42\n")


class Threads(unittest.TestCase):
    def test_keyword_text_changed_by_another_thread_while_the_call_runs(self):
        # The keywords' dictionary of a call made through the C interface is
        # the caller's own: another thread replaces its text (freeing the
        # str, whose pages a large allocation gives back at once) while the
        # call decodes it; the call still reads the text it was given.
        proc = subprocess.run([sys.executable, "-c", r"""
import ctypes, sys, threading
import Nexula
call = ctypes.pythonapi.PyObject_Call
call.restype = ctypes.py_object
call.argtypes = [ctypes.py_object, ctypes.py_object, ctypes.py_object]
text = "C" * 300000 + "%"
kw = {}
go = threading.Event()
stop = False
def replace():
    while not stop:
        if go.wait(0.1):
            go.clear()
            kw["smiles"] = "C"
t = threading.Thread(target=replace)
t.start()
failed = 0
for _ in range(5):
    kw["smiles"] = "".join(list(text))
    go.set()
    try:
        call(Nexula.cleanup, (), kw)
    except Nexula.error:
        failed += 1
stop = True
t.join()
print(failed)
"""], capture_output=True, timeout=300, env=dict(os.environ, MALLOC_MMAP_THRESHOLD_="131072"))
        self.assertEqual(proc.returncode, 0, proc.stderr[-2000:])
        self.assertEqual(proc.stdout, b"5\n")

    def test_threads_ending_and_starting_and_a_forked_child_clean_alike(self):
        # Threads that end leave their per-thread state behind them, new ones
        # (given the stacks of ended ones) and the threads of a child forked
        # while threads come and go start afresh (the child does not hang on
        # a table an ending thread held): every cleanup gives the main
        # thread's result.
        status, out, err = run_python(r"""
import os, sys, threading
import Nexula
with open(os.path.join(sys.argv[1], "tests", "data", "druglike.smi")) as f:
    inputs = [l.split()[0] for l in f if l.split() and not l.startswith("#")][:40]
expected = [Nexula.cleanup(s) for s in inputs]
bad = []
def work(k):
    for i, s in enumerate(inputs):
        if (i + k) % 3 == 0 and Nexula.cleanup(s) != expected[i]:
            bad.append(s)
def rounds(n, width):
    for r in range(n):
        ts = [threading.Thread(target=work, args=(r + t,)) for t in range(width)]
        for t in ts: t.start()
        for t in ts: t.join()
rounds(6, 4)
keep = threading.Thread(target=rounds, args=(3, 2))
keep.start()
if os.environ.get("ZB_SANITIZE"):
    # (the sanitizer's allocator is not fork-safe with other threads running)
    keep.join()
    print("child 0 parent", len(bad))
    sys.exit(0)
pid = os.fork()
if pid == 0:
    rounds(6, 4)
    os._exit(1 if bad else 0)
_, st = os.waitpid(pid, 0)
keep.join()
print("child", os.waitstatus_to_exitcode(st), "parent", len(bad))
""", args=[SOURCE_DIR])
        self.assertEqual(status, 0, err)
        self.assertEqual(out.decode(), "child 0 parent 0\n")

    def test_a_child_forked_while_threads_make_the_first_cleanups_cleans(self):
        # Threads make a process's first cleanups, which start the toolkit,
        # while the main thread forks over and over: no child is made half
        # way through the start-up, so every child's cleanup ends (each has
        # an alarm in case it waits for ever).
        if os.environ.get("ZB_SANITIZE"):
            self.skipTest("the sanitizer's allocator is not fork-safe with other threads running")
        status, out, err = run_python(r"""
import os, signal, threading
import Nexula
started = threading.Event()
def first():
    started.set()
    Nexula.cleanup("OCC")
ts = [threading.Thread(target=first) for _ in range(2)]
for t in ts: t.start()
started.wait()
pids = []
# (twenty forks at least: the threads may be done before the first)
while len(pids) < 20 or (any(t.is_alive() for t in ts) and len(pids) < 200):
    pid = os.fork()
    if pid == 0:
        signal.alarm(20)
        os._exit(0 if Nexula.cleanup("C(C)O") == "CCO" else 1)
    pids.append(pid)
for t in ts: t.join()
codes = [os.waitstatus_to_exitcode(os.waitpid(p, 0)[1]) for p in pids]
print(len(pids) > 0, sorted(set(codes)))
""")
        self.assertEqual(status, 0, err)
        self.assertEqual(out.decode(), "True [0]\n")

    def test_cleanups_run_side_by_side_with_one_threads_results(self):
        # Eight threads clean the whole drug-like set at once; every result
        # and every failure message is the one a single thread gives.
        with open(os.path.join(SOURCE_DIR, "tests", "data", "druglike.smi")) as f:
            inputs = [l.split()[0] for l in f if l.split() and not l.startswith("#")]

        def clean(s):
            try:
                return Nexula.cleanup(s)
            except Nexula.error as e:
                return "error: %s" % e

        expected = [clean(s) for s in inputs]
        got = [None] * 8

        def work(k):
            got[k] = [clean(inputs[(i + 17 * k) % len(inputs)]) for i in range(len(inputs))]

        ts = [threading.Thread(target=work, args=(k,)) for k in range(8)]
        for t in ts:
            t.start()
        for t in ts:
            t.join()
        for k in range(8):
            self.assertEqual(got[k], [expected[(i + 17 * k) % len(inputs)]
                                      for i in range(len(inputs))], k)

    def test_alone_beside_a_thread_and_after_it_the_answers_are_the_same(self):
        # Answers and failures, a very large answer among them (whose room
        # in the thread's answer buffer is not kept), are the same before a
        # second thread starts, while it waits and after it has ended.
        status, out, err = run_python(r"""
import threading
import Nexula
inputs = ["OCC", "C[N+](=O)[O-]", "CC(=O)[O-].[Na+]", "C" * 70000, "", "C1CC", "c1ccccc1O"]
def clean(s):
    try:
        return Nexula.cleanup(s)
    except Nexula.error as e:
        return "error: %s %s %s" % (e, e.code, e.reason)
alone = [clean(s) for s in inputs]
stop = threading.Event()
t = threading.Thread(target=stop.wait)
t.start()
beside = [clean(s) for s in inputs]
stop.set()
t.join()
after = [clean(s) for s in inputs]
print(alone == beside == after, len(alone[3]), alone[:3], alone[4].startswith("error: "), alone[6])
""")
        self.assertEqual(status, 0, err)
        self.assertEqual(out.decode(), "True 70000 ['CCO', 'C[N](=O)=O', 'CC(O)=O'] True OC1=CC=CC=C1\n")

    def test_other_threads_run_while_a_cleanup_works(self):
        # The interpreter lock is released during the call: a Python thread
        # counts on while the main thread cleans a long chain.  With a long
        # switch interval the main thread keeps the lock between the counter's
        # sleeps, so any count taken during the call was taken without it.
        chain = "C" * 20000
        Nexula.cleanup(chain)
        ticks = [0]
        stop = threading.Event()

        def count():
            while not stop.is_set():
                ticks[0] += 1
                time.sleep(0.0002)

        interval = sys.getswitchinterval()
        sys.setswitchinterval(30)
        t = threading.Thread(target=count)
        try:
            t.start()
            while ticks[0] == 0:
                time.sleep(0.001)
            before = ticks[0]
            self.assertEqual(Nexula.cleanup(chain), chain)
            during = ticks[0] - before
        finally:
            stop.set()
            t.join()
            sys.setswitchinterval(interval)
        self.assertGreater(during, 0)


if __name__ == "__main__":
    unittest.main()
