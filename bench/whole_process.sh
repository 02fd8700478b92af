#!/usr/bin/env bash
# The whole-process benchmark: builds kestrum, the read floor and a
# do-nothing command interpreter (natively, and with mingw for Wine),
# generates the workloads once into $KESTRUM_BUILD/bench-data and prints
# kestrum ÷ floor for each, with peak memory.
#   bench/whole_process.sh            every workload, natively and under Wine
#   bench/whole_process.sh --brief    small workloads, natively (for CI);
#                                     add --wine for the Wine runs too
#   --only NAME                       one workload (repeatable), e.g. chain4000
#   --baseline REV                    also time kestrum as built at the git
#                                     revision REV on the word and nesting
#                                     worst cases, the chains and trees, the
#                                     exclude list and the library tree
#   --cpus 1,2,4                      each measurement once per count, with
#                                     every process bound to that many CPUs
#                                     (taskset; from KESTRUM_BENCH_FIRST_CPU,
#                                     0 by default)
# Then the no-change runs with rebuild=changed on the example projects and
# a 4000-module project against discovery alone. With KESTRUM_RDMD_SOURCE
# (dlang/tools' rdmd.d, or a git directory of dlang/tools) rdmd is built
# here with ldmd2 and timed beside them; its code never enters this tree.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KESTRUM_BUILD:-$root/build}
data=${KESTRUM_BENCH_DATA:-$build/bench-data}

brief=false wine=auto baseline= cpus=
args=()
while [ $# -gt 0 ]; do
  case $1 in
    --brief) brief=true; args+=(--brief) ;;
    --wine) wine=yes ;;
    --no-wine) wine=no ;;
    --only) args+=(--only "$2"); shift ;;
    --baseline) baseline=$2; shift ;;
    --cpus) cpus=$2; shift ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
  shift
done
if [ $wine = auto ]; then
  if $brief || [ ! -x /usr/lib/wine/wine64 ]; then wine=no; else wine=yes; fi
fi

native=$build/bench
cmake -S "$root" -B "$native" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
  -DKESTRUM_BENCHMARKS=ON >/dev/null
cmake --build "$native" --target kestrum whole_process read_floor do_nothing >/dev/null

driver=("$native/bench/whole_process" --kestrum "$native/kestrum" --floor "$native/bench/read_floor"
  --nothing "$native/bench/do_nothing" --data "$data" "${args[@]}")

driver+=(--examples "$root/examples")
if [ -n "${KESTRUM_RDMD_SOURCE:-}" ] && command -v ldmd2 >/dev/null; then
  rdmd_dir=$build/bench-rdmd
  mkdir -p "$rdmd_dir"
  if [ -d "$KESTRUM_RDMD_SOURCE" ]; then
    git -C "$KESTRUM_RDMD_SOURCE" show HEAD:rdmd.d >"$rdmd_dir/rdmd.d"
  else
    cp "$KESTRUM_RDMD_SOURCE" "$rdmd_dir/rdmd.d"
  fi
  (cd "$rdmd_dir" && ldmd2 -O -release -inline rdmd.d -ofrdmd >/dev/null)
  driver+=(--rdmd "$rdmd_dir/rdmd")
fi

if [ -n "$baseline" ]; then
  # The revision's sources, built as this one is, beside it. A build
  # directory per revision: the archive gives its files the commit's time,
  # older than the objects of another revision built in the same place.
  revision=$(git -C "$root" rev-parse --short "$baseline")
  src=$build/bench-baseline-src
  rm -rf "$src" && mkdir -p "$src"
  git -C "$root" archive "$revision" | tar -x -C "$src"
  cmake -S "$src" -B "$build/bench-baseline-$revision" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DBUILD_TESTING=OFF >/dev/null
  cmake --build "$build/bench-baseline-$revision" --target kestrum >/dev/null
  driver+=(--baseline "$build/bench-baseline-$revision/kestrum")
fi

if [ $wine = yes ]; then
  win=$build/bench-win
  cmake -S "$root" -B "$win" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" >/dev/null
  cmake --build "$win" --target kestrum read_floor do_nothing >/dev/null
  # Wine takes COMSPEC from the prefix's registry, so the runs get a prefix
  # of their own, where it names the do-nothing program.
  export WINEPREFIX=${KESTRUM_BENCH_WINEPREFIX:-${WINEPREFIX:-$HOME/.wine}-bench}
  export WINEDEBUG=-all LC_ALL=C.UTF-8
  if [ ! -d "$WINEPREFIX/drive_c" ]; then
    /usr/lib/wine/wine64 wineboot --init >/dev/null 2>&1 || true
    /usr/lib/wine/wineserver -w || true
  fi
  /usr/lib/wine/wineserver -p >/dev/null 2>&1 || true
  trap '/usr/lib/wine/wineserver -k >/dev/null 2>&1 || true' EXIT
  nothing="Z:$(echo "$win/do_nothing.exe" | tr / '\\')"
  /usr/lib/wine/wine64 reg add 'HKCU\Environment' /v COMSPEC /d "$nothing" /f >/dev/null 2>&1
  driver+=(--wine /usr/lib/wine/wine64 --kestrum-exe "$win/kestrum.exe"
    --floor-exe "$win/read_floor.exe")
fi

echo "load before the runs: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
if [ -z "$cpus" ]; then
  "${driver[@]}"
else
  first=${KESTRUM_BENCH_FIRST_CPU:-0}
  for count in ${cpus//,/ }; do
    echo
    echo "=== on $count CPU(s): taskset -c $first-$((first + count - 1))"
    taskset -c "$first-$((first + count - 1))" "${driver[@]}"
  done
fi
echo "load after the runs: $(cut -d' ' -f1-3 /proc/loadavg)"
