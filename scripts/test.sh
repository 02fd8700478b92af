#!/usr/bin/env bash
# Builds everything and runs every test: the native unit tests, the unit
# tests of the Windows build under Wine, the black-box tests of kestrum.exe
# under Wine, the 95/98/Me branch of the platform layer under a Wine prefix
# that reports Windows 98, the native suite under AddressSanitizer and
# UndefinedBehaviorSanitizer, discovery's threads under ThreadSanitizer, and
# the fuzz targets.
#   scripts/test.sh         everything
#   scripts/test.sh quick   the native unit tests only, for the edit-test loop
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KESTRUM_BUILD:-$root/build}
jobs=$(nproc)
mode=${1:-full}

phase() { echo "== $* ($(date +%T))"; }

if [ "$mode" = quick ]; then
  [ -f "$build/native/build.ninja" ] ||
    cmake -S "$root" -B "$build/native" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
  cmake --build "$build/native" -j "$jobs" --target kestrum_tests kestrum_logic_tests
  ctest --test-dir "$build/native" -j "$jobs" -L unit --output-on-failure
  exit 0
fi
[ "$mode" = full ] || { echo "usage: $0 [quick]" >&2; exit 2; }

bash "$root/scripts/install-deps.sh"
. "$root/scripts/wine-env.sh"
win98_prefix="${WINEPREFIX:-$HOME/.wine}-win98"
trap 'wine_stop; WINEPREFIX=$win98_prefix wine_stop' EXIT
KESTRUM_BUILD="$build" bash "$root/scripts/build.sh"
wine_ready

phase "native unit tests and black-box tests of kestrum.exe under Wine"
# Wine's cmd, run many at once on a loaded machine, now and then reports a
# program in the current directory as not found (exit code 9009, the
# program there all along). So a black-box test that fails is run once
# more, alone, and must pass then; the log names it. A failure of any
# other test stands.
if ! ctest --test-dir "$build/native" -j "$jobs" --output-on-failure; then
  failed=$(cut -d: -f2- "$build/native/Testing/Temporary/LastTestsFailed.log")
  if grep -qv '^blackbox\.' <<<"$failed"; then exit 1; fi
  echo "== black-box tests that failed once, run again alone:"
  echo "$failed"
  ctest --test-dir "$build/native" --rerun-failed --output-on-failure
fi
phase "unit tests of the Windows build under Wine"
ctest --test-dir "$build/win" -j "$jobs" --output-on-failure

phase "the 95/98/Me branch: the Windows unit tests and the example under a Windows 98 prefix"
(
  export WINEPREFIX=$win98_prefix
  wine_ready
  for program in kestrum_tests.exe kestrum.exe; do
    "$WINE" reg add "HKCU\\Software\\Wine\\AppDefaults\\$program" /v Version /d win98 /f >/dev/null
  done
  cd "$build/win"
  KESTRUM_EXPECTED_FAMILY=9x "$WINE" ./kestrum_tests.exe --gtest_brief=1
  bash "$root/tests/example/check_example.sh" windows "$build/win/kestrum.exe"
  wine_stop
)

phase "native unit tests under AddressSanitizer and UndefinedBehaviorSanitizer"
# -O1, as the sanitizers' documentation advises: unoptimised, the property
# tests took four times as long under the same instrumentation.
cmake -S "$root" -B "$build/sanitize" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_CXX_FLAGS="-O1 -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
cmake --build "$build/sanitize" -j "$jobs"
ctest --test-dir "$build/sanitize" -j "$jobs" --output-on-failure

phase "discovery's worker threads under ThreadSanitizer"
cmake -S "$root" -B "$build/tsan" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_CXX_FLAGS="-O1 -fsanitize=thread -fno-omit-frame-pointer"
cmake --build "$build/tsan" -j "$jobs" --target kestrum_logic_tests
"$build/tsan/kestrum_logic_tests" --gtest_brief=1 \
  --gtest_filter='BackgroundWork.*:Closure.ReadingAhead*:CollectSources.*'

phase "fuzz targets, 30 seconds each"
bash "$root/scripts/fuzz.sh" 30
phase "all tests passed"
