#!/usr/bin/env bash
# End to end: kestrum builds the example project with a real D compiler
# (Debian's ldc standing in for dmd), the program runs and prints what every
# module contributes, and -clean leaves no object file or batch file behind.
# Then the same for the variant that keeps its modules in source\ and names
# ldmd2 as its compiler, built from its root, and for an ldc user's settings
# beside the program reaching a project that has none yet. ldmd2 gets every
# switch of the line as given, so a bare -I would take the next one.
#   check_example.sh windows KESTRUM_EXE   (run under Wine, through cmd.exe)
#   check_example.sh native KESTRUM_BINARY (the native build, through sh)
set -euo pipefail
mode=$1
kestrum=$2
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d /tmp/kestrum-example.XXXXXX)
trap 'rm -rf "$work"' EXIT

mkdir "$work/prog"
cp "$kestrum" "$work/prog/"
cp "$root/packaging/kestrum.ini" "$work/prog/"
cp -r "$root/examples" "$work/project"
cd "$work/project"

prog=$work/prog
run_kestrum() {
  if [ "$mode" = windows ]; then
    WINEDEBUG=-all LC_ALL=C.UTF-8 /usr/lib/wine/wine64 "$prog/$(basename "$kestrum")" "$@"
  else
    COMSPEC="$root/scripts/ldc-standin/posix-comspec.sh" "$prog/$(basename "$kestrum")" "$@"
  fi
}
[ "$mode" = windows ] && bash "$root/scripts/ldc-standin/install.sh" "$work/project"

fail() { echo "FAILED: $*"; exit 1; }
expected='== hello from main (example build) ==
  app.config: configured by kestrum.ini
  app.text:   UPPER-CASED HERE
main: all three modules took part'

out=$(run_kestrum main.d 2>&1) || fail "kestrum exited with $?: $out"
echo "$out"
line=$(cat kst_autobuild.bat)
[ "$line" = 'dmd main.d .\app\config.d .\app\text.d -O -version=KestrumExample -I. -I' ] ||
  fail "batch line: $line"
[ -f main.obj ] || fail "no main.obj"
[ "$(./main)" = "$expected" ] || fail "program printed: $(./main)"

rm -f main
out=$(run_kestrum main.d -clean 2>&1) || fail "kestrum -clean exited with $?: $out"
for f in main.obj config.obj text.obj kst_autobuild.bat; do [ ! -e "$f" ] || fail "$f left behind"; done
[ "$(./main)" = "$expected" ] || fail "program printed after -clean: $(./main)"

cd "$work/project/source-layout"
[ "$mode" = windows ] && bash "$root/scripts/ldc-standin/install.sh" . ldmd2
expected='== hello from source ==
  greet.words: found in source\greet
  greet.style: found in source\greet as well'
out=$(run_kestrum 'source\app.d' 2>&1) || fail "kestrum exited with $?: $out"
echo "$out"
line=$(cat kst_autobuild.bat)
sources='source\app.d source\greet\package.d source\greet\words.d source\greet\style.d'
[ "$line" = "ldmd2 $sources -O -Isource" ] || fail "batch line: $line"
[ -f app.obj ] || fail "no app.obj"
[ "$(./app)" = "$expected" ] || fail "program printed: $(./app)"

rm -f app
out=$(run_kestrum 'source\app.d' -clean 2>&1) || fail "kestrum -clean exited with $?: $out"
for f in app.obj package.obj words.obj style.obj kst_autobuild.bat; do [ ! -e "$f" ] || fail "$f left behind"; done
[ "$(./app)" = "$expected" ] || fail "program printed after -clean: $(./app)"

# The first run writes the project's settings file, which the later run
# reads: neither adds an -I for their empty importpaths.
prog=$work/ldc-prog
mkdir "$prog" "$work/ldc-user"
cp "$kestrum" "$prog/"
printf '[CONFIG]\r\ncompiler=ldmd2\r\nswitches=-version=Fast\r\ndebug=off\r\n' > "$prog/kestrum.ini"
cd "$work/ldc-user"
[ "$mode" = windows ] && bash "$root/scripts/ldc-standin/install.sh" . ldmd2
printf 'import std.stdio;\nvoid main() { version (Fast) writeln("fast"); else writeln("slow"); }\n' > main.d
for run in first later; do
  out=$(run_kestrum main.d 2>&1) || fail "$run run: kestrum exited with $?: $out"
  line=$(cat kst_autobuild.bat)
  [ "$line" = 'ldmd2 main.d -version=Fast' ] || fail "$run run: batch line: $line"
  [ "$(./main)" = fast ] || fail "$run run: program printed: $(./main)"
  rm main
done
echo "example, its source-folder variant and an ldc user's project built and ran ($mode)"
