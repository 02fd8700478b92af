#!/usr/bin/env bash
# Builds kestrum.exe (Windows, cross-built) and the native build with its tests.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KESTRUM_BUILD:-$root/build}
jobs=$(nproc)

cmake -S "$root" -B "$build/win" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake"
cmake --build "$build/win" -j "$jobs"

cmake -S "$root" -B "$build/native" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKESTRUM_WINDOWS_DIR="$build/win" -DKESTRUM_BENCHMARKS=ON
cmake --build "$build/native" -j "$jobs"
