#!/usr/bin/env bash
# Builds the cleanup's fuzz target with clang (build-fuzz/) and runs it for a
# bounded time on a copy of the seed corpus (fuzz/corpus/); any crash,
# sanitizer report or hang fails, and the input that did it is kept in
# build-fuzz/findings/.
# Usage: scripts/fuzz.sh [seconds]   (default 60)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
"$top/scripts/setup.sh"
jobs=${ZB_JOBS:-$(nproc)}
dir="$top/build-fuzz"
cmake -S "$top" -B "$dir" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DZB_FUZZ=ON -DZB_BENCH=OFF >/dev/null
cmake --build "$dir" -j "$jobs" --target fuzz_cleanup >&2
work="$dir/corpus"
rm -rf "$work" && mkdir -p "$work" "$dir/findings"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# New inputs go to the copy; the corpus of the project stays as it is.
"$dir/fuzz/fuzz_cleanup" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=4096 \
  -max_len=4096 -close_fd_mask=3 -print_final_stats=1 \
  -artifact_prefix="$dir/findings/" "$work" "$top/fuzz/corpus"
