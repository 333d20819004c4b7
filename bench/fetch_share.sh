#!/usr/bin/env bash
# Code fetch of a cleanup: instructions, first-level instruction-cache misses and data-cache
# misses per molecule, from cachegrind's simulation of a 32 KiB 8-way instruction cache and a
# 48 KiB 12-way data cache with 64-byte lines (the figures do not depend on the machine's
# load), then the TOP functions by their instruction-cache misses per molecule.
#   bench/fetch_share.sh [BUILD_DIR] [TOP]     (BUILD_DIR defaults to build, TOP to 20)
# Runs bench/clean_n.py over the drug-like set with N = 418 and N = 0 and prints
# (count(418) - count(0)) / 418.  A cleanup runs most of the code it touches once or twice,
# so that nearly every line of that code misses once per molecule: the misses follow the
# size of the code a request runs more than the instructions it executes.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
rows=${2:-20}
n=418
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
for k in $n 0; do
  PYTHONHASHSEED=0 PYTHONPATH="$build/python" valgrind --tool=cachegrind --cache-sim=yes \
    --I1=32768,8,64 --D1=49152,12,64 --LL=2097152,16,64 \
    --cachegrind-out-file="$out/cg.$k" /usr/bin/python3 "$top/bench/clean_n.py" \
    "$top/tests/data/druglike.smi" $k >/dev/null 2>&1 &
done
wait
cg_diff "$out/cg.0" "$out/cg.$n" > "$out/diff" 2>/dev/null
cg_annotate --show=Ir,I1mr,D1mr --sort=I1mr --threshold=0 --auto=no "$out/diff" > "$out/annotated"
/usr/bin/python3 - "$out/annotated" $n "$rows" <<'EOF'
import re, sys
path, n, rows = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
row = re.compile(r"\s*(-?[\d,]+)\s+(?:\([^)]*\)\s+)?(-?[\d,]+)\s+(?:\([^)]*\)\s+)?(-?[\d,]+)\s+(?:\([^)]*\)\s+)?(.*)$")
total, funcs = None, []
for line in open(path):
    m = row.match(line)
    if not m:
        continue
    ir, i1, d1 = (int(m.group(k).replace(",", "")) for k in (1, 2, 3))
    name = m.group(4).strip()
    if name == "PROGRAM TOTALS":
        total = (ir, i1, d1)
    elif ":" in name and total is not None:
        funcs.append((i1, ir, name))
if total is None:
    sys.exit("cachegrind gave no totals (is valgrind installed?)")
ir, i1, d1 = total
print("per molecule: instructions %.0f, instruction-cache misses %.0f (one in %.0f), "
      "data-cache read misses %.0f" % (ir / n, i1 / n, ir / max(i1, 1), d1 / n))
if rows:
    print("%10s %10s  function" % ("I1 misses", "instr"))
    for i1, ir, name in sorted(funcs, reverse=True)[:rows]:
        print("%10.1f %10.1f  %s" % (i1 / n, ir / n, name[:150]))
EOF
