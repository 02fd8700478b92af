#!/usr/bin/env bash
# Builds the benchmarks (native, optimised) and runs them: the parts on
# their own (Google Benchmark; options are passed on to each), then the
# whole process against the read floor, natively and under Wine
# (bench/whole_process.sh). The scanner benchmark and the library workload
# read the D library sources that Debian's ldc installs.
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
echo "== whole process against the read floor"
bash "$root/bench/whole_process.sh"
