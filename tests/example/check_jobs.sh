#!/usr/bin/env bash
# With the real ldmd2, natively: the example, a generated project of 24
# modules (a template instantiated across modules among them) and a unit
# test build with -main build and run the same with jobs=4 as in one call,
# and -clean leaves no object of the groups behind.
#   check_jobs.sh KESTRUM_BINARY
set -euo pipefail
kestrum=$1
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d /tmp/kestrum-jobs.XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAILED: $*"; exit 1; }

# The interpreter: runs the batch file named with "\" through sh, its line
# with "\" turned into "/".
cat >"$work/comspec.sh" <<'SH'
#!/bin/sh
[ "$1" = "-c" ] && shift
file=$(printf '%s' "$1" | tr '\\' '/')
line=$(tr '\\' '/' <"$file")
exec sh -c "$line"
SH
chmod +x "$work/comspec.sh"
mkdir "$work/prog"
cp "$kestrum" "$work/prog/"
printf '[CONFIG]\r\nswitches=\r\nimportpaths=\r\ndebug=off\r\n' >"$work/prog/kestrum.ini"
run_kestrum() { COMSPEC="$work/comspec.sh" "$work/prog/$(basename "$kestrum")" "$@"; }

# Builds the program in the current directory once in one call and once in
# groups, and compares what it prints.
same_in_groups() {
  local program=$1 settings=$2
  shift 2
  printf '[CONFIG]\r\ncompiler=ldmd2\r\n%s\r\n' "$settings" >kestrum.ini
  run_kestrum "$@" >/dev/null 2>&1 || fail "$program: one call failed: $(run_kestrum "$@" 2>&1)"
  local expected
  expected=$("./$program")
  [ ! -e kst_autobuild.jobs ] || fail "$program: one call wrote the jobs folder"
  rm -f "$program"
  printf '[CONFIG]\r\ncompiler=ldmd2\r\njobs=4\r\n%s\r\n' "$settings" >kestrum.ini
  local out
  out=$(run_kestrum "$@" 2>&1) || fail "$program: groups failed: $out"
  case $out in *"building in one call"*) fail "$program: fell back: $out" ;; esac
  [ -f kst_autobuild.jobs/2.bat ] || fail "$program: no second group"
  [ "$("./$program")" = "$expected" ] || fail "$program: printed $("./$program") in groups"
  rm -f "$program"
  run_kestrum "$@" -clean >/dev/null 2>&1 || fail "$program: -clean failed"
  [ "$("./$program")" = "$expected" ] || fail "$program: printed $("./$program") after -clean"
  # The groups' times stay for the next build's balance; nothing else.
  local left
  left=$(find kst_autobuild.jobs -type f ! -path kst_autobuild.jobs/times)
  [ -z "$left" ] || fail "$program: -clean left $left"
  [ -f kst_autobuild.jobs/times ] || fail "$program: no times kept"
  echo "$program: the same in groups"
}

cp -r "$root/examples" "$work/example"
cd "$work/example"
same_in_groups main 'switches=-O -version=KestrumExample -I.' main.d

# 24 modules: each defines a function and instantiates a template of the
# module before it, so that instances cross the groups.
mkdir -p "$work/many/pkg"
cd "$work/many"
{
  echo 'module pkg.m0;'
  echo 'struct Box(T) { T value; T twice() const { return value + value; } }'
  echo 'int f0() { return Box!int(1).twice(); }'
} >pkg/m0.d
for i in $(seq 1 23); do
  {
    echo "module pkg.m$i;"
    echo "import pkg.m0 : Box;"
    echo "import pkg.m$((i - 1));"
    echo "int f$i() { return f$((i - 1))() + Box!long($i).twice > 0 ? f$((i - 1))() + $i : 0; }"
  } >"pkg/m$i.d"
done
{
  echo 'import std.stdio;'
  for i in $(seq 0 23); do echo "import pkg.m$i;"; done
  echo 'void main() { writeln("sum ", f23(), " ", Box!int(21).twice()); }'
} >app.d
same_in_groups app 'switches=-g' app.d

# The modules' unit tests, run by a main that -main adds: one, in the
# first group alone.
mkdir -p "$work/tests/pkg"
cd "$work/tests"
for i in $(seq 0 5); do
  {
    echo "module pkg.t$i;"
    echo "int g$i(int n) { return n * $((i + 2)); }"
    echo "unittest { assert(g$i(3) == $((3 * (i + 2)))); }"
  } >"pkg/t$i.d"
done
{
  for i in $(seq 0 5); do echo "import pkg.t$i;"; done
  echo 'unittest { assert(g5(1) == 7); }'
} >suite.d
same_in_groups suite 'switches=-unittest -main' suite.d
