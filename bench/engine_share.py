"""The property engine's share of a run, in exact instructions, from a callgrind profile.

bench/engine_share.sh runs the cleanup measurement below and this script in one go.

Usage:
  valgrind --tool=callgrind --callgrind-out-file=OUT.N CMD ... N     (and again with 0)
  /usr/bin/python3 bench/engine_share.py OUT.N OUT.0 N [--top K]

For the cleanup (418 drug-like molecules):
  PYTHONHASHSEED=0 PYTHONPATH=build/python valgrind --tool=callgrind \
      --callgrind-out-file=/tmp/cg.418 /usr/bin/python3 bench/clean_n.py tests/data/druglike.smi 418
  (the same with 0 into /tmp/cg.0), then
  /usr/bin/python3 bench/engine_share.py /tmp/cg.418 /tmp/cg.0 418
prints the whole run's and the engine's instructions per item, (count(N) - count(0)) / N, as
../shared/tools/instructions.sh does for the whole run.

What counts as the engine:
- every instruction of a function defined in one of ENGINE_FILES below, with the code the
  compiler inlined into it, whatever header that code came from (engine header code inlined
  into a compute function is that function's own: the members walks and cell reads it shares);
  a function that callgrind files under a header (its first instruction is inlined header
  code) counts under the source file that holds most of its instructions;
- the whole cost (inclusive) of the calls such code makes to HELPER code: anything outside the
  library (the C and C++ runtime, the allocator, locks, signals, thread-local look-ups) and the
  library's own general helpers (HELPER_FILES: allocation, strings, errors, thread slots);
- nothing of the calls it makes to other library code: the compute functions and what they call
  (perception, the writer, ...) are the work the engine drives, not the engine. Engine code they
  call in turn counts again by the first rule.
The engine files: the on-demand driver (ZBneed, ZBneedPS and their helpers: failure memory,
guards, dispatch), validity and status (pstatus), definition look-up (pbase, pdb), property list
and slot finding (find, find_lists, find_pac, propslots, free_slots), the scope walk and
filter application (filter, filter_apply), parameter reading (param*), the value cells (propdata), attaching and default
filling (objects/zkit_attachprop, objects/zkit_link_props), freeing values and purging
(objects/zkit_freeval, objects/zkit_purge), worker threads of computations (runtime/zkit_propthread).
"""

import collections
import os
import re
import sys

ENGINE_FILES = [
    "properties/zkit_need.cpp",
    "properties/zkit_pstatus.cpp",
    "properties/zkit_pstatus_log.cpp",
    "properties/zkit_pstatus_stats.cpp",
    "properties/zkit_pbase.cpp",
    "properties/zkit_pbase_db.cpp",
    "properties/zkit_pdb.cpp",
    "properties/zkit_pdb_query.cpp",
    "properties/zkit_find.cpp",
    "properties/zkit_find_lists.cpp",
    "properties/zkit_find_pac.cpp",
    "properties/zkit_propslots.cpp",
    "properties/zkit_free_slots.cpp",
    "properties/zkit_filter.cpp",
    "properties/zkit_filter_apply.cpp",
    "properties/zkit_param.cpp",
    "properties/zkit_param_check.cpp",
    "properties/zkit_param_table.cpp",
    "properties/zkit_propdata.cpp",
    "objects/zkit_attachprop.cpp",
    "objects/zkit_link_props.cpp",
    "objects/zkit_freeval.cpp",
    "objects/zkit_purge.cpp",
    "runtime/zkit_propthread.cpp",
]

HELPER_FILES = [
    "runtime/zkit_malloc.cpp",
    "runtime/zkit_string.cpp",
    "runtime/zkit_string_internal.h",
    "runtime/zkit_string_lists.cpp",
    "runtime/zkit_error.cpp",
    "runtime/zkit_error_table.cpp",
    "runtime/zkit_threads.cpp",
    "runtime/zkit_threads_int.h",
    "runtime/zkit_global.cpp",
    "runtime/zkit_timer.cpp",
    "runtime/zkit_debug.cpp",
]

LIBRARY_OBJECTS = ("libzorbek", "Nexula")


def tail(path, names):
    """The entry of names that path ends with, or None."""
    for n in names:
        if path.endswith("/" + n) or path == n:
            return n
    return None


def owner_file(fl, self_by_file):
    """The file a function counts under: its own file, or for a function whose first line is
    inlined header code, the source file that holds most of its instructions."""
    if not fl.endswith(".h") or not self_by_file:
        return fl
    cpp = [(v, f) for f, v in self_by_file.items() if not f.endswith(".h")]
    return max(cpp)[1] if cpp else fl


class Profile:
    def __init__(self, path):
        self.total = 0
        self.engine = 0
        self.by_fn = collections.Counter()  # engine cost by function (self and helper calls)
        self.parse(path)

    def parse(self, path):
        names = {}

        def name(kind, rest):
            m = re.match(r"\((\d+)\)(?:\s(.*))?$", rest)
            if not m:
                return rest
            key = (kind, m.group(1))
            if m.group(2) is not None:
                names[key] = m.group(2)
            return names.get(key, "")

        selfcost = collections.defaultdict(collections.Counter)  # (fn, fl) -> file -> cost
        helpers = collections.Counter()  # (fn, fl) -> inclusive cost of its helper calls
        ob = fl = fi = fn = ""
        cob = cfl = None  # the callee's object and file, when the next call names them
        pending_call = False
        with open(path) as f:
            for raw in f:
                line = raw.rstrip("\n")
                if not line:
                    continue
                c = line[0]
                if c.isdigit() or c in "+-*":
                    parts = line.split()
                    if len(parts) < 2:
                        continue
                    cost = int(parts[1])
                    if pending_call:
                        pending_call = False
                        callee_ob = ob if cob is None else cob
                        callee_fl = fi if cfl is None else cfl
                        cob = cfl = None
                        callee_lib = any(o in callee_ob for o in LIBRARY_OBJECTS)
                        if not callee_lib or tail(callee_fl, HELPER_FILES):
                            helpers[(fn, fl)] += cost
                        continue
                    self.total += cost
                    selfcost[(fn, fl)][fi] += cost
                    continue
                key, _, rest = line.partition("=")
                if key == "ob":
                    ob = name("ob", rest)
                elif key == "fl":
                    fl = fi = name("fl", rest)
                elif key in ("fi", "fe"):
                    fi = name("fl", rest)
                elif key == "fn":
                    fn = name("fn", rest)
                    fi = fl
                elif key == "cob":
                    cob = name("ob", rest)
                elif key in ("cfl", "cfi"):
                    cfl = name("fl", rest)
                elif key == "cfn":
                    name("fn", rest)
                elif key == "calls":
                    pending_call = True
        for k in set(selfcost) | set(helpers):
            if tail(owner_file(k[1], selfcost.get(k)), ENGINE_FILES):
                v = sum(selfcost[k].values()) + helpers[k]
                self.engine += v
                self.by_fn[k[0]] += v


def main(argv):
    if len(argv) < 4:
        sys.stderr.write(__doc__)
        return 2
    top = 0
    if "--top" in argv:
        i = argv.index("--top")
        top = int(argv[i + 1])
        argv = argv[:i] + argv[i + 2:]
    a, b, n = Profile(argv[1]), Profile(argv[2]), int(argv[3])
    print("whole  %d per item" % ((a.total - b.total) // n))
    print("engine %d per item" % ((a.engine - b.engine) // n))
    if top:
        diff = collections.Counter(a.by_fn)
        diff.subtract(b.by_fn)
        for f, v in diff.most_common(top):
            print("%9d  %s" % (v // n, f))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
