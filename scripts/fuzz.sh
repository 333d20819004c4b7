#!/usr/bin/env bash
# Builds a fuzz target with clang (build-fuzz/) and runs it for a bounded
# time on a copy of its seed corpus; any crash, sanitizer report or hang
# fails, and the input that did it is kept in build-fuzz/findings/.
# Targets: fuzz_cleanup (the default; corpus fuzz/corpus/), fuzz_query
# (SMARTS, reaction SMILES, the string decoder and file records; corpus
# fuzz/corpus-query/), fuzz_read (the structure-file readers, blobs,
# property definitions and index files; corpus fuzz/corpus-read/) and
# fuzz_match (compact records, the XDR and text forms of trees; corpus
# fuzz/corpus-match/), fuzz_value (property values as text and XDR, and
# property-server requests; corpus fuzz/corpus-value/), fuzz_text (the
# text utilities, codecs, URLs, peer reply lines and image documents;
# corpus fuzz/corpus-text/) and fuzz_input (filter names, filter files and
# their XDR form, database column texts, coordinate-vector texts, key
# texts, element lists, keyword records and RTF; corpus fuzz/corpus-input/)
# and fuzz_net (HTTP, FTP and gopher replies from a loopback server of its
# own, also behind files opened by URL; corpus fuzz/corpus-net/).
# Usage: scripts/fuzz.sh [seconds] [target]   (default 60 fuzz_cleanup)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
target=${2:-fuzz_cleanup}
case "$target" in
  fuzz_cleanup) seeds="$top/fuzz/corpus" ;;
  fuzz_query) seeds="$top/fuzz/corpus-query" ;;
  fuzz_read) seeds="$top/fuzz/corpus-read" ;;
  fuzz_match) seeds="$top/fuzz/corpus-match" ;;
  fuzz_value) seeds="$top/fuzz/corpus-value" ;;
  fuzz_text) seeds="$top/fuzz/corpus-text" ;;
  fuzz_input) seeds="$top/fuzz/corpus-input" ;;
  fuzz_net) seeds="$top/fuzz/corpus-net" ;;
  *) echo "unknown fuzz target: $target" >&2; exit 2 ;;
esac
"$top/scripts/setup.sh"
jobs=${ZB_JOBS:-$(nproc)}
dir="$top/build-fuzz"
cmake -S "$top" -B "$dir" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DZB_FUZZ=ON -DZB_BENCH=OFF >/dev/null
cmake --build "$dir" -j "$jobs" --target "$target" >&2
work="$dir/corpus-$target"
rm -rf "$work" && mkdir -p "$work" "$dir/findings"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# New inputs go to the copy; the corpus of the project stays as it is.
"$dir/fuzz/$target" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=4096 \
  -max_len=4096 -close_fd_mask=3 -print_final_stats=1 \
  -artifact_prefix="$dir/findings/" "$work" "$seeds"
