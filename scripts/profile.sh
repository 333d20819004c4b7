#!/usr/bin/env bash
# Makes the profile of the optimised build of the library, once: builds the
# library instrumented in BUILD-profile/, cleans the drug-like set with it and
# leaves the counts in BUILD/profile/.  A profile already there is kept (delete
# the folder to train again; functions changed since keep no counts of their
# own).  Prints the cmake options of the build, one a line (nothing else goes
# to standard output): the profile-guided build's, or the plain build's when
# ZB_PROFILE=off, the compiler is not GCC or the training failed.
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
if ! compgen -G "$prof/*.gcda" >/dev/null; then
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
         mv "$prof.new" "$prof"; } >&2; then
    echo "the training run failed: the library is built without a profile" >&2
    rm -rf "$prof.new"
    echo "-DZB_PROFILE="
    exit 0
  fi
fi
printf '%s\n' -DZB_PROFILE=use "-DZB_PROFILE_DIR=$prof"
