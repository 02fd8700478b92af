#!/usr/bin/env bash
# Import discovery against the compiler, on the D library sources that ldc
# installs (druntime and Phobos), laid out in a temporary directory as if
# they were the user's own modules: once with their line ends as installed
# (LF) and once converted to CR LF. For each style, ldmd2 compiles every file
# of the tree with -deps (no code is generated) and the accuracy tool holds
# the import edges that kestrum finds for each file against the compiler's:
# for the host's own target as the native build reads conditions, and for a
# Windows target as kestrum.exe reads them. With --unittest, the Windows
# target with -unittest instead: unittest builds of the library take
# gigabytes when compiled together, so each module is compiled on its own
# (the union of their edges is the whole tree's).
#
#   check_discovery.sh DISCOVERY_ACCURACY_TOOL [--unittest]
set -euo pipefail
tool=$(realpath "$1")
mode=${2:-}
goal=99.9
# Half of what was listed beyond the compiler's edges before conditions
# were read (2012 on the host target).
max_extras=1006
root=$(cd "$(dirname "$0")/../.." && pwd)

# The library's import directory is where the compiler finds object.d.
probe=$(mktemp -d)
work=$(mktemp -d)
trap 'rm -rf "$probe" "$work"' EXIT
echo 'void main() {}' >"$probe/probe.d"
object=$(cd "$probe" && ldmd2 -v -o- probe.d | sed -n 's/^import *object\t*(\(.*\))$/\1/p')
include=$(dirname "$object")
[[ -f $include/object.d ]] || { echo "no object.d found through ldmd2 -v" >&2; exit 1; }

mkdir "$work/lf"
(cd "$include" && find . -name '*.d' -exec cp --parents -t "$work/lf" {} +)
cp -r "$work/lf" "$work/crlf"
find "$work/crlf" -name '*.d' -exec sed -i 's/\r\{0,1\}$/\r/' {} +

windows=-mtriple=x86_64-pc-windows-msvc
# The library's own unittest builds set these.
unittests="-unittest -preview=dip1000 -version=CoreUnittest -version=StdUnittest"
if [ "$mode" = --unittest ]; then
  runs=(unittest-lf unittest-crlf)
else
  runs=(host-lf host-crlf windows-lf windows-crlf)
fi
switches_of() {
  case $1 in
    host-*) echo "" ;;
    windows-*) echo "$windows" ;;
    unittest-*) echo "$windows $unittests" ;;
  esac
}

# Each run has a tree of its own: a file that the compiler cannot compile
# for the run's target (a module for another system without a guard) is
# taken out of it, so that it does not stop the others.
compile() {
  local run=$1 switches files attempt file
  read -ra switches <<<"$(switches_of "$run")"
  cp -r "$work/${run#*-}" "$work/$run"
  cd "$work/$run"
  if [[ $run == unittest-* ]]; then
    mkdir "$work/$run.parts"
    find . -name '*.d' | sort |
      xargs -P 4 -n 1 "$root/tests/accuracy/compile_one.sh" "$work/$run.parts" "${switches[@]}"
    cat "$work/$run.parts"/*.deps >"$work/$run.deps"
    if [[ -f $work/$run.parts.failed ]]; then
      sort "$work/$run.parts.failed" >"$work/$run.dropped"
      xargs rm -f <"$work/$run.dropped"
    fi
    return 0
  fi
  for attempt in 1 2 3 4 5 6 7 8 9 10; do
    mapfile -t files < <(find . -name '*.d' | sort)
    if ldmd2 "${switches[@]}" -deps="$work/$run.deps" -o- "${files[@]}" >"$work/$run.log" 2>&1; then
      return 0
    fi
    file=$(grep -m1 -o '^\./[^(]*\.d' "$work/$run.log" || true)
    [[ -n $file && -f $file ]] || return 1
    echo "$file" >>"$work/$run.dropped"
    rm "$file"
  done
  return 1
}

pids=()
for run in "${runs[@]}"; do
  compile "$run" &
  pids+=($!)
  # A unittest run keeps four compilers busy by itself.
  if [ "$mode" = --unittest ]; then wait "${pids[-1]}" || true; fi
done
for i in "${!runs[@]}"; do
  if ! wait "${pids[$i]}" 2>/dev/null && [ "$mode" != --unittest ]; then
    echo "ldmd2 failed on the ${runs[$i]} tree:" >&2
    tail -n 20 "$work/${runs[$i]}.log" >&2
    exit 1
  fi
done

echo "library sources from $include"
status=0
for run in "${runs[@]}"; do
  style=$([[ $run == *-lf ]] && echo "LF (as installed)" || echo "CR LF")
  options=("$goal")
  case $run in
    host-*) label="host target" ;;
    windows-*) label="Windows target" options+=(--windows "--max-extras=$max_extras") ;;
    unittest-*) label="Windows target, -unittest"
      options+=(--windows "--max-extras=$max_extras")
      for switch in $unittests; do options+=("--switch=$switch"); done ;;
  esac
  if [[ -f $work/$run.dropped ]]; then
    echo "$label, $style: the compiler fails on $(paste -sd' ' "$work/$run.dropped")"
  fi
  "$tool" "$work/$run" "$work/$run.deps" "$label, $style" "${options[@]}" || status=1
done
exit "$status"
