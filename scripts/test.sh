#!/usr/bin/env bash
# Builds everything and runs every test: the native unit tests, the unit
# tests of the Windows build under Wine, the black-box tests of kestrum.exe
# under Wine, and the native suite under AddressSanitizer and
# UndefinedBehaviorSanitizer.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KESTRUM_BUILD:-$root/build}
jobs=$(nproc)

bash "$root/scripts/install-deps.sh"
. "$root/scripts/wine-env.sh"
trap wine_stop EXIT
KESTRUM_BUILD="$build" bash "$root/scripts/build.sh"
wine_ready

echo "== native unit tests and black-box tests of kestrum.exe under Wine"
ctest --test-dir "$build/native" -j "$jobs" --output-on-failure
echo "== unit tests of the Windows build under Wine"
ctest --test-dir "$build/win" -j "$jobs" --output-on-failure

echo "== native unit tests under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S "$root" -B "$build/sanitize" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_CXX_FLAGS="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
cmake --build "$build/sanitize" -j "$jobs"
ctest --test-dir "$build/sanitize" -j "$jobs" --output-on-failure

echo "== fuzz targets, 30 seconds each"
bash "$root/scripts/fuzz.sh" 30
