#!/usr/bin/env bash
# Configures and builds the project.  Usage:
#   scripts/build.sh [--sanitize | --memcheck | --tsan]
# Builds into build/ (its library optimised with a profile: scripts/profile.sh;
# build-sanitize/ with AddressSanitizer and UndefinedBehaviorSanitizer,
# build-memcheck/ for the tests under valgrind, build-tsan/ with
# ThreadSanitizer) and prints the build directory on the last line.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
dir=build
opts=()
case "${1:-}" in
  --sanitize) dir=build-sanitize; opts+=(-DZB_SANITIZE=ON -DZB_BENCH=OFF) ;;
  --memcheck) dir=build-memcheck; opts+=(-DZB_MEMCHECK=ON -DZB_BENCH=OFF) ;;
  --tsan) dir=build-tsan; opts+=(-DZB_TSAN=ON -DZB_BENCH=OFF) ;;
esac
[[ "${CI:-}" == "true" ]] && opts+=(-DZB_WERROR=ON)
# Parallel jobs: one per core, but no more than the free memory carries
# (about 1.5 GiB a compiler under the sanitizers); ZB_JOBS overrides.
jobs=$(nproc)
avail_kb=$(awk '/MemAvailable/ {print $2}' /proc/meminfo 2>/dev/null || echo 0)
mem_jobs=$(( avail_kb / 1572864 ))
(( mem_jobs < 1 )) && mem_jobs=1
(( mem_jobs < jobs )) && jobs=$mem_jobs
jobs=${ZB_JOBS:-$jobs}
# The plain build's library is optimised with the profile of a training run
# (scripts/profile.sh; ZB_PROFILE=off leaves it out).
if [[ $dir == build ]]; then
  mapfile -t prof_opts < <("$top/scripts/profile.sh" "$top/$dir" "$jobs")
  opts+=("${prof_opts[@]}")
fi
cmake -S "$top" -B "$top/$dir" "${opts[@]}" >/dev/null
cmake --build "$top/$dir" -j "$jobs" >&2
echo "$top/$dir"
