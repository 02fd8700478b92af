#!/usr/bin/env bash
# Puts the ldc stand-in compiler, dmd.bat (or NAME.bat), into a build
# directory, with kst_ldc_program.exe, which runs the Linux programs it
# builds under Wine:  install.sh DIR [NAME]. Wine's
# "start /unix" hands its arguments over with their double quotes, so the
# script path and the directory are written unquoted (neither may hold a
# blank) and the script takes quotes off the compiler's arguments. The
# script is told NAME, since dmd and ldmd2 read a bare -I differently.
set -euo pipefail
target=$1
name=${2:-dmd}
here=$(cd "$(dirname "$0")" && pwd)
{
  printf '@echo off\r\n'
  printf 'if exist kst_ldc.done del kst_ldc.done\r\n'
  printf 'start /unix /bin/bash %s %s %%CD%% %%*\r\n' "$here/ldc-dmd.sh" "$name"
  # cmd has no sleep: poll, giving up after some minutes (about 1300 polls a
  # second under Wine).
  printf 'set polls=0\r\n'
  printf ':wait\r\n'
  printf 'if exist kst_ldc.done goto done\r\n'
  printf 'set /a polls+=1\r\n'
  printf 'if %%polls%% lss 400000 goto wait\r\n'
  printf 'echo dmd stand-in: ldc did not answer\r\n'
  printf 'exit /b 1\r\n'
  printf ':done\r\n'
  printf 'set /p status=<kst_ldc.done\r\n'
  printf 'del kst_ldc.done\r\n'
  printf 'exit /b %%status%%\r\n'
} > "$target/$name.bat"
# The Windows program that stands for the Linux one the stand-in builds.
x86_64-w64-mingw32-gcc -O2 -s -o "$target/kst_ldc_program.exe" "$here/linux-program.c"
