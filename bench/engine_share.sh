#!/usr/bin/env bash
# The property engine's share of a cleanup, and the whole cleanup, in exact instructions per
# molecule (callgrind; bench/engine_share.py says what counts as the engine).
#   bench/engine_share.sh [BUILD_DIR] [TOP]     (BUILD_DIR defaults to build, TOP to 0)
# Runs bench/clean_n.py over the drug-like set with N = 418 and N = 0 and prints
# (count(418) - count(0)) / 418 for the whole run and for the engine, then the TOP engine
# functions by their cost per molecule.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
n=418
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
for k in $n 0; do
  PYTHONHASHSEED=0 PYTHONPATH="$build/python" valgrind --tool=callgrind \
    --callgrind-out-file="$out/cg.$k" /usr/bin/python3 "$top/bench/clean_n.py" \
    "$top/tests/data/druglike.smi" $k >/dev/null 2>&1 &
done
wait
/usr/bin/python3 "$top/bench/engine_share.py" "$out/cg.$n" "$out/cg.0" $n --top "${2:-0}"
