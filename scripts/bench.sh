#!/usr/bin/env bash
# Builds the benchmarks (native, optimised) and runs them. The scanner
# benchmark reads the D library sources that Debian's ldc installs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KESTRUM_BUILD:-$root/build}/bench

bash "$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
  -DKESTRUM_BENCHMARKS=ON >/dev/null
cmake --build "$build" -j "$(nproc)"
for bench in scanner_bench closure_bench big_input_bench; do
  [ -x "$build/bench/$bench" ] || continue
  echo "== $bench"
  "$build/bench/$bench" "$@"
done
