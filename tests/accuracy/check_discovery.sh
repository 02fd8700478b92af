#!/usr/bin/env bash
# Import discovery against the compiler, on the D library sources that ldc
# installs (druntime and Phobos), laid out in a temporary directory as if
# they were the user's own modules: once with their line ends as installed
# (LF) and once converted to CR LF. For each style, ldmd2 compiles every file
# of the tree with -deps (no code is generated) and the accuracy tool holds
# the import edges that kestrum finds for each file against the compiler's.
#
#   check_discovery.sh DISCOVERY_ACCURACY_TOOL [GOAL_PERCENT]
set -euo pipefail
tool=$(realpath "$1")
goal=${2:-99.5}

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

compile() {
  local style=$1
  cd "$work/$style"
  local files
  mapfile -t files < <(find . -name '*.d' | sort)
  ldmd2 -deps="$work/$style.deps" -o- "${files[@]}" >"$work/$style.log" 2>&1
}

compile lf &
lf=$!
compile crlf &
crlf=$!
for style in lf crlf; do
  pid=$([[ $style == lf ]] && echo $lf || echo $crlf)
  if ! wait "$pid"; then
    echo "ldmd2 failed on the $style tree:" >&2
    tail -n 20 "$work/$style.log" >&2
    exit 1
  fi
done

echo "library sources from $include"
status=0
"$tool" "$work/lf" "$work/lf.deps" "LF (as installed)" "$goal" || status=1
"$tool" "$work/crlf" "$work/crlf.deps" "CR LF" "$goal" || status=1
exit "$status"
