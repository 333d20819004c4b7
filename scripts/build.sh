#!/usr/bin/env bash
# Configures and builds the project.  Usage: scripts/build.sh [--sanitize]
# Builds into build/ (or build-sanitize/ with the sanitizers) and prints the
# build directory on the last line.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
dir=build
opts=()
if [[ "${1:-}" == "--sanitize" ]]; then
  dir=build-sanitize
  opts+=(-DZB_SANITIZE=ON -DZB_BENCH=OFF)
fi
[[ "${CI:-}" == "true" ]] && opts+=(-DZB_WERROR=ON)
jobs=$(nproc)
cmake -S "$top" -B "$top/$dir" "${opts[@]}" >/dev/null
cmake --build "$top/$dir" -j "$jobs" >&2
echo "$top/$dir"
