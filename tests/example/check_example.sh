#!/usr/bin/env bash
# End to end: kestrum builds the example project with a real D compiler
# (Debian's ldc standing in for dmd), the program runs and prints what every
# module contributes, and -clean leaves no object file or batch file behind.
# Then the same for the variant that keeps its modules in source\ and names
# ldmd2 as its compiler, built from its root, and for an ldc user's settings
# beside the program reaching a project that has none yet. ldmd2 gets every
# switch of the line as given, so a bare -I would take the next one. The
# compiler builds for the host, which kestrum is told with the host's
# -mtriple, so that it reads no condition as the Windows target would.
# Then a portable project (an implementation module per system) and one in
# the arsd layout, whose optional parts need libraries that are absent.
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
# The Linux program the stand-in built: NAME.exe natively; under Wine
# NAME.exe is the Windows program that runs it, and the program is NAME.
built() { if [ "$mode" = windows ]; then echo "./$1"; else echo "./$1.exe"; fi; }

fail() { echo "FAILED: $*"; exit 1; }
host=-mtriple=$(ldc2 -version | sed -n 's/^ *Default target: *//p')
[ "$host" != -mtriple= ] || fail "no default target from ldc2 -version"
expected='== hello from main (example build) ==
  app.config: configured by kestrum.ini
  app.text:   UPPER-CASED HERE
main: all three modules took part'

out=$(run_kestrum main.d "$host" 2>&1) || fail "kestrum exited with $?: $out"
echo "$out"
line=$(cat kst_autobuild.bat)
[ "$line" = "dmd main.d .\\app\\config.d .\\app\\text.d $host -O -version=KestrumExample -I. -I" ] ||
  fail "batch line: $line"
[ -f main.obj ] || fail "no main.obj"
[ "$($(built main))" = "$expected" ] || fail "program printed: $($(built main))"

rm -f main main.exe
out=$(run_kestrum main.d "$host" -clean 2>&1) || fail "kestrum -clean exited with $?: $out"
for f in main.obj config.obj text.obj kst_autobuild.bat; do [ ! -e "$f" ] || fail "$f left behind"; done
[ "$($(built main))" = "$expected" ] || fail "program printed after -clean: $($(built main))"

# Build and run: the build's line, then what the program prints for its
# arguments; kestrum ends with the program's status.
out=$(run_kestrum "$host" -run main.d hello 'two words' 2>&1) || fail "kestrum -run exited with $?: $out"
echo "$out"
program_out=$(printf '%s\n' "$expected" | sed '$i\  argument: hello\n  argument: two words')
[[ $out == *"$program_out" ]] || fail "kestrum -run printed: $out"

# The README's example: with rebuild=changed the second run builds nothing.
# (Natively no dmd.exe is there for the record to stamp, so every run builds.)
if [ "$mode" = windows ]; then
  cp kestrum.ini kestrum.ini.example
  printf '\r\nrebuild=changed\r\n' >> kestrum.ini
  run_kestrum main.d "$host" -O -clean >/dev/null 2>&1 || fail "rebuild=changed: kestrum exited with $?"
  out=$(run_kestrum main.d "$host" -O -clean 2>&1) || fail "the second run exited with $?: $out"
  echo "$out"
  [ "$out" = $'main.exe is up to date\r' ] || fail "the second run printed: $out"
  mv -f kestrum.ini.example kestrum.ini
fi

cd "$work/project/source-layout"
[ "$mode" = windows ] && bash "$root/scripts/ldc-standin/install.sh" . ldmd2
expected='== hello from source ==
  greet.words: found in source\greet
  greet.style: found in source\greet as well'
out=$(run_kestrum 'source\app.d' "$host" 2>&1) || fail "kestrum exited with $?: $out"
echo "$out"
line=$(cat kst_autobuild.bat)
sources='source\app.d source\greet\package.d source\greet\words.d source\greet\style.d'
[ "$line" = "ldmd2 $sources $host -O -Isource" ] || fail "batch line: $line"
[ -f app.obj ] || fail "no app.obj"
[ "$($(built app))" = "$expected" ] || fail "program printed: $($(built app))"

rm -f app app.exe
out=$(run_kestrum 'source\app.d' "$host" -clean 2>&1) || fail "kestrum -clean exited with $?: $out"
for f in app.obj package.obj words.obj style.obj kst_autobuild.bat; do [ ! -e "$f" ] || fail "$f left behind"; done
[ "$($(built app))" = "$expected" ] || fail "program printed after -clean: $($(built app))"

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
  out=$(run_kestrum main.d "$host" 2>&1) || fail "$run run: kestrum exited with $?: $out"
  line=$(cat kst_autobuild.bat)
  [ "$line" = "ldmd2 main.d $host -version=Fast" ] || fail "$run run: batch line: $line"
  [ "$($(built main))" = fast ] || fail "$run run: program printed: $($(built main))"
  rm -f main main.exe
done
# The module for the other system is not handed to the compiler. Under
# Wine kestrum.exe reads the Windows branch, and the compiler builds for a
# Windows target (objects only: there is no linker for it here).
prog=$work/prog
cp -r "$root/tests/example/portable" "$work/portable"
cd "$work/portable"
if [ "$mode" = windows ]; then
  bash "$root/scripts/ldc-standin/install.sh" .
  echo x86_64-pc-windows-msvc >kst_ldc.target
  out=$(run_kestrum main.d 2>&1) || fail "portable: kestrum exited with $?: $out"
  line=$(cat kst_autobuild.bat)
  [ "$line" = 'dmd main.d .\winimpl.d -I' ] || fail "portable: batch line: $line"
  for f in main.obj winimpl.obj; do [ -f "$f" ] || fail "portable: no $f"; done
else
  out=$(run_kestrum main.d 2>&1) || fail "portable: kestrum exited with $?: $out"
  line=$(cat kst_autobuild.bat)
  [ "$line" = 'dmd main.d .\posiximpl.d -I' ] || fail "portable: batch line: $line"
  [ "$($(built main))" = "portable: POSIX" ] || fail "portable: program printed: $($(built main))"
fi

# Every optional part brings a library that is not installed (libssh2 among
# them): the program links only when none of them is compiled.
cp -r "$root/tests/example/arsd-layout" "$work/arsd-layout"
cd "$work/arsd-layout"
[ "$mode" = windows ] && bash "$root/scripts/ldc-standin/install.sh" . ldmd2
out=$(run_kestrum root.d "$host" -main 2>&1) || fail "arsd layout: kestrum exited with $?: $out"
line=$(cat kst_autobuild.bat)
for module in cgi dom png script terminal core color http2 jsvar_lite; do
  [[ $line == *"\\arsd\\$module.d "* ]] || fail "arsd layout: no $module in: $line"
done
for module in libssh2 jsvar debugtools testing eventloop httpd; do
  [[ $line != *"\\arsd\\$module.d "* ]] || fail "arsd layout: $module in: $line"
done
$(built root) || fail "arsd layout: the program failed"

echo "example, its source-folder variant, an ldc user's project, a portable project and one in" \
  "the arsd layout built ($mode)"
