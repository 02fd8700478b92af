#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build/fuzz and runs them all at
# once, each for a bounded time (seconds, first argument, default 30).
# Regression inputs in fuzz/regressions are replayed first. Any crash,
# sanitizer report or reference mismatch fails the script; the input that
# caused it is left under build/fuzz/artifacts.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KESTRUM_BUILD:-$root/build}/fuzz
seconds=${1:-30}
targets=(scanner regions ini utf command_line format)

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ -DKESTRUM_FUZZERS=ON -DBUILD_TESTING=OFF \
  -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
cmake --build "$build" -j "$(nproc)" --target "${targets[@]/%/_fuzz}"

mkdir -p "$build/artifacts" "$build/logs"

replay_regressions() {
  local target=$1
  shopt -s nullglob
  local inputs=("$root/fuzz/regressions/$target"-*)
  shopt -u nullglob
  ((${#inputs[@]})) || return 0
  "$build/fuzz/${target}_fuzz" -artifact_prefix="$build/artifacts/$target-" "${inputs[@]}"
}

# The seeds are copied to a scratch corpus, which keeps what earlier runs
# found; the repository is never written.
fuzz_target() {
  local target=$1
  local corpus="$build/corpus/$target"
  mkdir -p "$corpus"
  cp "$root/fuzz/corpus/$target"/* "$corpus"/
  "$build/fuzz/${target}_fuzz" "$corpus" -max_total_time="$seconds" -timeout=25 \
    -print_final_stats=1 -artifact_prefix="$build/artifacts/$target-"
}

status=0
for target in "${targets[@]}"; do
  if ! replay_regressions "$target" >"$build/logs/$target-regressions.log" 2>&1; then
    echo "== $target: a regression input fails"
    tail -n 40 "$build/logs/$target-regressions.log"
    status=1
  fi
done

pids=()
for target in "${targets[@]}"; do
  fuzz_target "$target" >"$build/logs/$target.log" 2>&1 &
  pids+=($!)
done
for i in "${!targets[@]}"; do
  target=${targets[$i]}
  log="$build/logs/$target.log"
  if wait "${pids[$i]}"; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
    echo "== $target: clean for ${seconds}s, $runs runs, $speed exec/s"
  else
    echo "== $target: FAILED (log: $log)"
    tail -n 60 "$log"
    status=1
  fi
done
exit "$status"
