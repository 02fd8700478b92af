#!/usr/bin/env bash
# jobs= against the one-line build, natively with the real ldmd2: a cold
# build of a project (a generated one of MODULES modules, or the folder
# given) in one call and in groups, alternately, ROUNDS times each; prints
# the fastest of each and their ratio. Then, with rebuild=changed, the
# fastest build in groups after a change of the root module (which no
# module imports) against both.
#   bench/jobs.sh [--jobs N|auto] [--rounds R] [--modules M] [--switches "..."]
#                 [--settings "key=value"] [--project DIR ROOT.d]
# Needs the native build (build/native/kestrum, or KESTRUM_BINARY) and ldmd2
# on PATH.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
kestrum=${KESTRUM_BINARY:-$root/build/native/kestrum}
jobs=auto rounds=3 modules=120 switches="" extra="" project="" main=""
while (($#)); do
  case $1 in
    --jobs) jobs=$2; shift 2 ;;
    --rounds) rounds=$2; shift 2 ;;
    --modules) modules=$2; shift 2 ;;
    --switches) switches=$2; shift 2 ;;
    --settings) extra=$2; shift 2 ;;
    --project) project=$2 main=$3; shift 3 ;;
    *) echo "unknown argument $1" >&2; exit 2 ;;
  esac
done
work=$(mktemp -d /tmp/kestrum-jobs-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
# The interpreter: runs the batch file's line with its "\" turned into
# "/", and a response file on the line (one too long for a line) likewise,
# in place, for the Linux ldmd2.
cat >"$work/comspec.sh" <<'SH'
#!/bin/sh
[ "$1" = "-c" ] && shift
file=$(printf '%s' "$1" | tr '\\' '/')
line=$(tr '\\' '/' <"$file")
for word in $line; do
  case $word in @*) [ -f "${word#@}" ] && sed -i 's#\\#/#g' "${word#@}" ;; esac
done
exec sh -c "$line"
SH
chmod +x "$work/comspec.sh"
mkdir "$work/prog"
cp "$kestrum" "$work/prog/"
printf '[CONFIG]\r\nswitches=\r\nimportpaths=\r\ndebug=off\r\n' >"$work/prog/kestrum.ini"

if [ -n "$project" ]; then
  cp -r "$project" "$work/project"
else
  # Modules of some weight each: a few templates instantiated, a struct
  # with methods, formatting from the library.
  mkdir -p "$work/project/gen"
  for i in $(seq 0 $((modules - 1))); do
    {
      echo "module gen.m$i;"
      echo "import std.format : format;"
      echo "import std.algorithm : map, sum, sort;"
      echo "import std.array : array;"
      echo "struct S$i { int[] values; int total() const { return values.map!(v => v * $i).sum; } }"
      echo "string f$i(int n) { auto s = S$i([n, n + 1, n + 2]); auto a = [3, 1, 2].sort.array;"
      echo "  return format(\"%d:%d:%s\", $i, s.total, a); }"
    } >"$work/project/gen/m$i.d"
  done
  {
    echo "import std.stdio;"
    for i in $(seq 0 $((modules - 1))); do echo "import gen.m$i;"; done
    echo "void main() { size_t n;"
    for i in $(seq 0 $((modules - 1))); do echo "  n += f$i(1).length;"; done
    echo "  writeln(n); }"
  } >"$work/project/app.d"
  main=app.d
fi
cd "$work/project"
# The record looks the compiler up as cmd would, by a name with an
# extension, and the program by its Windows name: ldmd2 as .\ldmd2.exe,
# the program named NAME.exe.
ln -s "$(command -v ldmd2)" ldmd2.exe
settings() {
  printf '[CONFIG]\r\ncompiler=.\\ldmd2.exe\r\nswitches=%s -of%s.exe\r\n%s\r\n%s\r\n' \
    "$switches" "${main%.d}" "$extra" "$1" >kestrum.ini
}
# One run of kestrum on the project: prints its milliseconds.
timed_run() {
  local start end
  start=$(date +%s%N)
  COMSPEC="$work/comspec.sh" "$work/prog/kestrum" "$main" >/dev/null 2>"$work/err" ||
    { cat "$work/err" >&2; exit 1; }
  end=$(date +%s%N)
  echo $(((end - start) / 1000000))
}
# One cold build: no objects, no program, no record; the groups' times
# stay, as after -clean (FIRST=1: they go too, as before any build in
# groups).
build() {
  if [ "${FIRST:-0}" = 1 ]; then rm -rf kst_autobuild.jobs; fi
  rm -rf kst_autobuild.jobs/1 kst_autobuild.jobs/*.o kst_autobuild.jobs/*.bat kst_autobuild.jobs/*.rsp
  rm -rf kst_autobuild.bat kst_autobuild.rsp kst_autobuild.dep ./*.o ./*.exe.o
  timed_run
}
# The first build in groups balances by bytes alone; it leaves the
# groups' times that the builds after it balance by.
settings "jobs=$jobs"
first=$(FIRST=1 build)
best_one=999999999 best_groups=999999999
for ((r = 0; r < rounds; r++)); do
  settings ""
  t=$(build)
  ((t < best_one)) && best_one=$t
  settings "jobs=$jobs"
  t=$(build)
  ((t < best_groups)) && best_groups=$t
done
ratio=$(awk -v a="$best_groups" -v b="$best_one" 'BEGIN { printf "%.2f", a / b }')
echo "one call: ${best_one} ms, jobs=$jobs: ${best_groups} ms, ratio ${ratio}x (fastest of $rounds, $(nproc) processors)"
awk -v a="$first" -v b="$best_one" 'BEGIN {
  printf "first build in groups (no times kept yet): %d ms, %.2fx the one call\n", a, a / b }'

# The root changed: its group and the link build again.
settings "jobs=$jobs"$'\r\n'"rebuild=changed"
build >/dev/null
best_root=999999999
for ((r = 0; r < rounds; r++)); do
  echo "// changed $r" >>"$main"
  t=$(timed_run)
  ((t < best_root)) && best_root=$t
done
awk -v t="$best_root" -v one="$best_one" -v g="$best_groups" 'BEGIN {
  printf "root changed, rebuild=changed: %d ms, %.2fx the one call, %.2fx the build in groups\n", t, t / one, t / g }'

