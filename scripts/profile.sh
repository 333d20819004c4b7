#!/usr/bin/env bash
# Makes the profile of the optimised build of the library: builds the library
# instrumented in BUILD-profile/, cleans the drug-like set with it and leaves
# the counts in BUILD/profile/, with a digest of the sources they were made
# from.  A profile of the same sources is kept; other sources (an edit, a
# checkout) train it again, so that no function is built against counts of
# an older version of itself.  Prints the cmake options of the build, one a
# line (nothing else goes to standard output): the profile-guided build's, or
# the plain build's when ZB_PROFILE=off, the compiler is not GCC or the
# training failed.
# Usage: scripts/profile.sh BUILD JOBS
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$1
jobs=$2
prof="$build/profile"
if [[ "${ZB_PROFILE:-}" == "off" ]] || ! "${CXX:-c++}" --version 2>/dev/null | grep -q 'Free Software Foundation'; then
  echo "-DZB_PROFILE="
  exit 0
fi
# The digest covers what the counts depend on: the compiler, the library's
# sources and build files, the training program and its input.
sources_digest() {
  local paths=() p
  for p in CMakeLists.txt cmake include python runtime objects properties types perception compute \
           linenotation io formats match search layout depict tables tests/data/druglike.smi; do
    [[ -e "$top/$p" ]] && paths+=("$p")
  done
  cd "$top" &&
  { "${CXX:-c++}" --version | head -n 1
    find "${paths[@]}" -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.c' -o -name 'CMakeLists.txt' \
                    -o -name '*.cmake' -o -name '*.in' -o -name '*.smi' \) -print0 2>/dev/null |
      LC_ALL=C sort -z | xargs -0 sha256sum; } | sha256sum | cut -d ' ' -f 1
}
digest=$(sources_digest)
if ! compgen -G "$prof/*.gcda" >/dev/null || [[ "$(cat "$prof/sources.digest" 2>/dev/null)" != "$digest" ]]; then
  train="$build-profile"
  echo "training the library's profile in $train" >&2
  # The counts go to a folder of their own and take their place only when the
  # training run has ended well; otherwise the library is built without.
  rm -rf "$prof" "$prof.new"
  if ! { cmake -S "$top" -B "$train" -DZB_PROFILE=generate -DZB_PROFILE_DIR="$prof.new" \
               -DZB_TESTS=OFF -DZB_BENCH=OFF >/dev/null &&
         cmake --build "$train" --target nexula_profile_train -j "$jobs" &&
         "$train/python/nexula_profile_train" 5 "$top/tests/data/druglike.smi" &&
         compgen -G "$prof.new/*.gcda" >/dev/null &&
         echo "$digest" > "$prof.new/sources.digest" &&
         mv "$prof.new" "$prof"; } >&2; then
    echo "the training run failed: the library is built without a profile" >&2
    rm -rf "$prof.new"
    echo "-DZB_PROFILE="
    exit 0
  fi
fi
printf '%s\n' -DZB_PROFILE=use "-DZB_PROFILE_DIR=$prof"
