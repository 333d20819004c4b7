#!/usr/bin/env bash
# Writes E_SMILES of every line of IN with the library of TREE (built) under
# aromaticity MODEL into OUT, J parts at once (scripts/smiles_models.cpp).
# Usage: scripts/smiles_models.sh TREE MODEL IN OUT
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
tree=$(cd "$1" && pwd); model=$2; in=$3; out=$4; J=${J:-4}
d=$(mktemp -d)
g++ -std=c++20 -O1 -I"$tree/include" "$here/smiles_models.cpp" -L"$tree/build" -lzorbek \
    -Wl,-rpath,"$tree/build" -o "$d/smiles_models"
split -n l/$J -d -a 2 "$in" "$d/in."
for f in "$d"/in.*; do "$d/smiles_models" "$model" "$f" "${f/in./out.}" 2>/dev/null & done
wait
cat "$d"/out.* > "$out"
rm -rf "$d"
