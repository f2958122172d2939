#!/usr/bin/env bash
# The test command builds the tests it runs, even in a build folder that the run command
# configured without them: it configures a scratch folder with the build options each
# script passes, in that order, and reads what CMake kept.
set -euo pipefail
source=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

options_of() {  # the options of the first plain "bash scripts/build" line of a script
  sed -n 's/^bash scripts\/build\( \(.*\)\)\{0,1\}$/\2/p' "$source/scripts/$1" | head -n 1
}
for script in run test; do
  grep -q '^bash scripts/build' "$source/scripts/$script" || { echo "scripts/$script builds nothing"; exit 1; }
  # shellcheck disable=SC2046
  TARNWELL_BUILD_DIR=$scratch bash "$source/scripts/configure" $(options_of "$script") >/dev/null
done
grep -q '^BUILD_TESTING:BOOL=ON$' "$scratch/CMakeCache.txt" ||
  { echo "after scripts/run, scripts/test configures: $(grep '^BUILD_TESTING' "$scratch/CMakeCache.txt")"; exit 1; }
