"""Cleanups short of memory: a call whose allocations fail raises
MemoryError or Nexula.error, and the interpreter goes on; no C++ exception
crosses into it, and no lock of the toolkit is left held.  Each call runs in
a child process whose address space is held to what it has mapped plus a
margin; a margin the call needs less than simply lets it succeed."""

import os
import resource
import signal
import unittest

import Nexula
from nexula_testutil import pipeline_ready

SANITIZE = bool(os.environ.get("ZB_SANITIZE"))


def mapped_bytes():
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[0]) * os.sysconf("SC_PAGE_SIZE")


# The child's exit status: 0 every call returned a str, 1 one raised
# MemoryError, 2 one raised Nexula.error, 3 anything else; a child ended by
# a signal (an abort, or the alarm of a call that never returns) is a fault.
def run_limited(inputs, margin):
    pid = os.fork()
    if pid == 0:
        status = 3
        try:
            signal.alarm(60)
            resource.setrlimit(resource.RLIMIT_AS, (mapped_bytes() + margin, resource.RLIM_INFINITY))
            status = 0
            for smiles in inputs:
                try:
                    if not isinstance(Nexula.cleanup(smiles), str):
                        status = 3
                except MemoryError:
                    status = max(status, 1)
                except Nexula.error:
                    status = max(status, 2)
            # (the toolkit is still usable once memory is back)
            resource.setrlimit(resource.RLIMIT_AS, (resource.RLIM_INFINITY, resource.RLIM_INFINITY))
            if Nexula.cleanup("OCC") != "CCO":
                status = 3
        except BaseException:
            status = 3
        os._exit(status)
    _, st = os.waitpid(pid, 0)
    return st


@unittest.skipIf(SANITIZE, "the sanitizers' own mappings need more room than the limit leaves")
@unittest.skipUnless(pipeline_ready(), "the cleanup steps are not all built yet")
class CleanupShortOfMemory(unittest.TestCase):
    def test_a_call_short_of_memory_raises(self):
        Nexula.cleanup("OCC")  # (the start-up is made here, not in the children)
        big = "C" + "C(C(=O)[O-])" * 4000
        inputs = [big, "C1CC" + "C" * 20000, big + "." + big]
        for mb in (0, 1, 2, 4, 8, 16, 32):
            st = run_limited(inputs, mb << 20)
            self.assertTrue(os.WIFEXITED(st), f"{mb} MB more: ended by signal {os.WTERMSIG(st) if os.WIFSIGNALED(st) else st}")
            self.assertIn(os.WEXITSTATUS(st), (0, 1, 2), f"{mb} MB more: status {os.WEXITSTATUS(st)}")


if __name__ == "__main__":
    unittest.main()
