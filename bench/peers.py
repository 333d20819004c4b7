"""Cleanups per second of Nexula.cleanup side by side with other open-source toolkits.

Usage: PYTHONPATH=build/python /usr/bin/python3 bench/peers.py [FILE] [options]
  FILE          SMILES, one a line (its first word; '#' lines skipped);
                default tests/data/druglike.smi
  --cpu N       the CPU to pin to (default: the idlest one this process may use)
  --warmup S    untimed rounds for at least S seconds first (default 3)
  --jvm-warmup S  the same for CDK, whose JIT needs longer (default 10)
  --rounds R    the timed rounds over all inputs, the same for every toolkit
                (default 100)
  --seconds S   with --rounds 0, each toolkit's timed rounds are chosen from
                its warm-up's rate to take about S seconds (default 5)
  --batches K   the timed rounds are run K times and the fastest batch gives
                the rate (others on the machine only ever slow a batch), the
                slowest shown beside it (default 3)
  --show N      print the first N results of each toolkit
  --only NAMES  comma-separated subset of: nexula,rdkit,openbabel,cdk

Each toolkit does the closest equivalent of Nexula.cleanup it has: parse the
SMILES, keep the largest fragment, neutralise charges, write nitro-type groups
pentavalent where it has a standard way, and write a unique Kekulé SMILES; the
notes printed with each rate say where a step differs. A round is one call per
input; the rounds run in a process of their own for each toolkit (CDK in a JVM
compiling bench/peers/CdkCleanup.java into a temporary directory), all pinned
to the one CPU, one after another. An input that raises, gives nothing or is
refused counts as failed and the run goes on.

The peers come from Debian's packages: scripts/install-peers.sh installs them
(python3-rdkit, python3-openbabel, libcdk-java, default-jdk-headless). A peer
that is not installed is reported absent and skipped; with none installed the
script says so and exits 0. Nothing else in the project uses them.
"""

import argparse
import importlib
import json
import math
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
DEFAULT_FILE = os.path.join(ROOT, "tests", "data", "druglike.smi")
JAVA_DIR = "/usr/share/java"
CDK_JARS = ["cdk-smiles", "cdk-silent", "cdk-core", "cdk-interfaces", "cdk-standard",
            "beam-core", "beam-func", "guava", "vecmath"]
PEERS = ["rdkit", "openbabel", "cdk"]
TITLES = {"nexula": "Nexula", "rdkit": "RDKit", "openbabel": "Open Babel", "cdk": "CDK"}


def read_inputs(path):
    with open(path, encoding="utf-8", errors="surrogateescape") as f:
        return [w[0] for w in (line.split() for line in f) if w and not w[0].startswith("#")]


def cpu_times():
    """Busy and total jiffies of each CPU, from /proc/stat."""
    out = {}
    with open("/proc/stat") as f:
        for line in f:
            name = line.split(None, 1)[0]
            if name.startswith("cpu") and name != "cpu":
                v = [int(x) for x in line.split()[1:]]
                idle = v[3] + (v[4] if len(v) > 4 else 0)
                out[int(name[3:])] = (sum(v) - idle, sum(v))
    return out


def idlest_cpu(allowed):
    """The allowed CPU that was least busy over half a second (the machine may be shared)."""
    try:
        a = cpu_times()
        time.sleep(0.5)
        b = cpu_times()
    except (OSError, ValueError):
        return max(allowed)

    def busy(c):
        if c not in a or c not in b:
            return 1.0
        total = b[c][1] - a[c][1]
        return (b[c][0] - a[c][0]) / total if total > 0 else 1.0

    return min(sorted(allowed), key=busy)


# --- each toolkit's cleanup, made in the process that times it --------------

def make_nexula():
    try:
        import Nexula
    except ImportError:
        sys.path.insert(0, os.path.join(ROOT, "build", "python"))
        import Nexula
    return Nexula.cleanup, "largest fragment, neutralised, nitro pentavalent, unique Kekule SMILES with stereo"


def make_rdkit():
    from rdkit import Chem, RDLogger
    from rdkit.Chem.MolStandardize import rdMolStandardize
    RDLogger.DisableLog("rdApp.*")
    chooser = rdMolStandardize.LargestFragmentChooser()
    uncharger = rdMolStandardize.Uncharger()
    from_smiles = Chem.MolFromSmiles
    to_smiles = Chem.MolToSmiles

    def clean(smiles):
        mol = from_smiles(smiles)
        if mol is None:
            return None
        mol = uncharger.uncharge(chooser.choose(mol))
        return to_smiles(mol, kekuleSmiles=True)

    from rdkit import rdBase
    return clean, ("RDKit %s: LargestFragmentChooser, Uncharger, canonical SMILES with kekuleSmiles "
                   "(its double bonds follow the input's atom order: not unique over spellings of "
                   "one molecule); no standard way to write nitro pentavalent (its sanitiser makes "
                   "them charge-separated)" % rdBase.rdkitVersion)


def make_openbabel():
    from openbabel import openbabel as ob
    ob.obErrorLog.StopLogging()
    conv = ob.OBConversion()
    if not conv.SetInAndOutFormats("smi", "can"):
        raise RuntimeError("no SMILES formats")
    conv.AddOption("k", ob.OBConversion.OUTOPTIONS)  # Kekulé bonds
    conv.AddOption("n", ob.OBConversion.OUTOPTIONS)  # no title
    neutralize = ob.OBOp.FindType("neutralize")
    new_mol = ob.OBMol
    read = conv.ReadString
    write = conv.WriteString

    if neutralize is None:
        def clean(smiles):
            mol = new_mol()
            if not read(mol, smiles) or mol.NumAtoms() == 0:
                return None
            mol.StripSalts(0)
            return write(mol).strip() or None
        how = "no neutralize operation (charges kept)"
    else:
        do = neutralize.Do

        def clean(smiles):
            mol = new_mol()
            if not read(mol, smiles) or mol.NumAtoms() == 0:
                return None
            mol.StripSalts(0)
            do(mol, "")
            return write(mol).strip() or None
        how = "the neutralize operation"
    return clean, ("Open Babel %s: StripSalts, %s, canonical SMILES with Kekule bonds (the "
                   "double bonds follow the input's atom order: not unique over spellings of one "
                   "molecule); no standard way to write nitro pentavalent"
                   % (ob.OBReleaseVersion(), how))


MAKERS = {"nexula": make_nexula, "rdkit": make_rdkit, "openbabel": make_openbabel}


def run_rounds(clean, inputs, rounds):
    failed = 0
    for _ in range(rounds):
        for smiles in inputs:
            try:
                if not clean(smiles):
                    failed += 1
            except Exception:  # a toolkit's refusal of one input is counted, not fatal
                failed += 1
    return failed


def measure_here(name, path, warmup, seconds, rounds, batches, show):
    """Runs in the child: the timed rounds of one Python toolkit; prints one JSON line."""
    clean, notes = MAKERS[name]()
    inputs = read_inputs(path)
    shown = []
    for smiles in inputs[:show]:
        try:
            out = clean(smiles) or "(failed)"
        except Exception as e:
            out = "(failed: %s)" % type(e).__name__
        shown.append([smiles, out])
    # The toolkits' own lines for refused inputs go to standard error: silenced while timed.
    devnull = os.open(os.devnull, os.O_WRONLY)
    saved = os.dup(2)
    os.dup2(devnull, 2)
    try:
        warm_rounds = 0
        start = time.perf_counter()
        while True:
            run_rounds(clean, inputs, 1)
            warm_rounds += 1
            if time.perf_counter() - start >= warmup:
                break
        warm_elapsed = time.perf_counter() - start
        if rounds <= 0:
            rounds = max(1, math.ceil(seconds * warm_rounds / warm_elapsed))
        times = []
        for _ in range(batches):
            start = time.perf_counter()
            failed = run_rounds(clean, inputs, rounds)
            times.append(time.perf_counter() - start)
    finally:
        os.dup2(saved, 2)
        os.close(saved)
        os.close(devnull)
    print(json.dumps({"rounds": rounds, "inputs": len(inputs), "failed": failed // rounds,
                      "seconds": times, "notes": notes, "show": shown}))
    return 0


# --- the parent: what is installed, and the runs one after another ----------

def cdk_classpath():
    jars = [os.path.join(JAVA_DIR, j + ".jar") for j in CDK_JARS]
    missing = [os.path.basename(j) for j in jars if not os.path.exists(j)]
    return jars, missing


def has_module(name):
    """Whether this interpreter can import the module (its package is installed)."""
    try:
        importlib.import_module(name)
    except ImportError:
        return False
    return True


def absent_reason(name):
    if name == "rdkit":
        return None if has_module("rdkit") else "no rdkit module (python3-rdkit)"
    if name == "openbabel":
        return None if has_module("openbabel") else "no openbabel module (python3-openbabel)"
    if name == "cdk":
        _, missing = cdk_classpath()
        if missing:
            return "missing %s (libcdk-java)" % ", ".join(missing)
        for tool in ("java", "javac"):
            if not shutil.which(tool):
                return "no %s (default-jdk-headless)" % tool
        return None
    return None


def pin(cpu):
    os.sched_setaffinity(0, {cpu})


def run_child(cmd, cpu):
    proc = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                          preexec_fn=lambda: pin(cpu))
    if proc.returncode != 0:
        raise RuntimeError("exit status %d: %s" % (proc.returncode, proc.stderr.strip()[-2000:]))
    return proc.stdout


def measure_python(name, args, cpu):
    cmd = [sys.executable, os.path.abspath(__file__), args.file, "--child", name,
           "--warmup", str(args.warmup), "--seconds", str(args.seconds),
           "--rounds", str(args.rounds), "--batches", str(args.batches), "--show", str(args.show)]
    out = run_child(cmd, cpu)
    return json.loads(out.strip().splitlines()[-1])


def measure_cdk(args, cpu, tmp):
    jars, _ = cdk_classpath()
    classes = os.path.join(tmp, "classes")
    os.makedirs(classes, exist_ok=True)
    src = os.path.join(HERE, "peers", "CdkCleanup.java")
    cp = os.pathsep.join(jars)
    run_child(["javac", "-nowarn", "-d", classes, "-cp", cp, src], cpu)
    out = run_child(["java", "-cp", cp + os.pathsep + classes, "CdkCleanup", args.file,
                     str(args.jvm_warmup), str(args.seconds), str(args.rounds), str(args.batches),
                     str(args.show)], cpu)
    shown, result = [], None
    for line in out.splitlines():
        if line.startswith("show\t"):
            shown.append(line.split("\t")[1:3])
        elif line.startswith("result "):
            result = dict(kv.split("=", 1) for kv in line.split()[1:])
    if result is None:
        raise RuntimeError("no result line from the JVM")
    version = "(version unknown)"
    try:
        debian = subprocess.run(["dpkg-query", "-W", "-f=${Version}", "libcdk-java"],
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                text=True).stdout.strip()
        if debian:  # "1:2.8-2": the upstream version between epoch and revision
            version = debian.split(":")[-1].rsplit("-", 1)[0]
    except OSError:
        pass
    return {"rounds": int(result["rounds"]), "inputs": int(result["inputs"]),
            "failed": int(result["failed"]), "show": shown,
            "seconds": [float(t) for t in result["seconds"].split(",")],
            "notes": ("CDK %s (JVM, after %g s of warm-up): SmilesParser, the fragment with most heavy "
                      "atoms by ConnectivityChecker, a neutralising loop of the driver's own (CDK has "
                      "none), SmilesGenerator Unique (Kekule; without stereo or isotopes, which need "
                      "the InChI module Debian lacks); no standard way to write nitro pentavalent"
                      % (version, args.jvm_warmup))}


def main(argv):
    ap = argparse.ArgumentParser(usage=argparse.SUPPRESS, description=__doc__,
                                 formatter_class=argparse.RawDescriptionHelpFormatter,
                                 add_help=False)
    ap.add_argument("-h", "--help", action="help", help=argparse.SUPPRESS)
    ap.add_argument("file", nargs="?", default=DEFAULT_FILE)
    ap.add_argument("--cpu", type=int)
    ap.add_argument("--warmup", type=float, default=3.0)
    ap.add_argument("--jvm-warmup", type=float, default=10.0)
    ap.add_argument("--seconds", type=float, default=5.0)
    ap.add_argument("--rounds", type=int, default=100)
    ap.add_argument("--batches", type=int, default=3)
    ap.add_argument("--show", type=int, default=0)
    ap.add_argument("--only")
    ap.add_argument("--child", help=argparse.SUPPRESS)
    args = ap.parse_args(argv[1:])
    args.file = os.path.abspath(args.file)
    if args.batches < 1 or args.rounds < 0:
        print("--batches must be at least 1 and --rounds at least 0", file=sys.stderr)
        return 2

    if args.child:
        return measure_here(args.child, args.file, args.warmup, args.seconds, args.rounds,
                            args.batches, args.show)

    if not read_inputs(args.file):
        print("no inputs in %s" % args.file, file=sys.stderr)
        return 2
    allowed = os.sched_getaffinity(0)
    cpu = args.cpu if args.cpu is not None else idlest_cpu(allowed)
    if cpu not in allowed:
        print("CPU %d is not one this process may use (%s)" % (cpu, sorted(allowed)), file=sys.stderr)
        return 2
    pin(cpu)

    wanted = ["nexula"] + PEERS
    if args.only:
        wanted = [w.strip() for w in args.only.split(",") if w.strip()]
        unknown = [w for w in wanted if w not in TITLES]
        if unknown:
            print("unknown toolkit(s): %s" % ", ".join(unknown), file=sys.stderr)
            return 2
    present = []
    for name in PEERS:
        if name not in wanted:
            continue
        why = absent_reason(name)
        if why:
            print("%-10s absent: %s; skipped" % (TITLES[name], why))
        else:
            present.append(name)
    if not present and any(p in wanted for p in PEERS):
        print("No other toolkit is installed (scripts/install-peers.sh installs them); nothing to compare.")
        return 0

    n = len(read_inputs(args.file))
    print("%d inputs from %s, every process pinned to CPU %d" % (n, args.file, cpu))
    rates = {}
    with tempfile.TemporaryDirectory(prefix="peers-") as tmp:
        for name in [w for w in ["nexula"] + PEERS if w in wanted and (w == "nexula" or w in present)]:
            try:
                r = measure_cdk(args, cpu, tmp) if name == "cdk" else measure_python(name, args, cpu)
            except Exception as e:  # one toolkit that breaks leaves the others' figures
                print("%-10s failed to run: %s" % (TITLES[name], e))
                continue
            work = r["rounds"] * r["inputs"]
            rate = work / min(r["seconds"])
            rates[name] = rate
            print("%-10s %10.0f cleanups/s  (slowest batch %.0f/s; %d batches of %d rounds, the "
                  "fastest %.2f s; %d of %d inputs failed)"
                  % (TITLES[name], rate, work / max(r["seconds"]), len(r["seconds"]), r["rounds"],
                     min(r["seconds"]), r["failed"], r["inputs"]))
            print("           %s" % r["notes"])
            for smiles, out in r["show"]:
                print("             %s -> %s" % (smiles, out))
            sys.stdout.flush()
    peers = {k: v for k, v in rates.items() if k != "nexula"}
    if "nexula" in rates and peers:
        best = max(peers, key=peers.get)
        print("Nexula: %.2fx the fastest peer (%s)" % (rates["nexula"] / peers[best], TITLES[best]))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
