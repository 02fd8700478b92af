#!/usr/bin/env bash
# Puts the ldc stand-in compiler, dmd.bat, into a build directory.
set -euo pipefail
target=$1
here=$(cd "$(dirname "$0")" && pwd)
{
  printf '@echo off\r\n'
  printf 'if exist kst_ldc.done del kst_ldc.done\r\n'
  printf 'start /unix /bin/bash "%s" "%%CD%%" %%*\r\n' "$here/ldc-dmd.sh"
  printf ':wait\r\n'
  printf 'if not exist kst_ldc.done goto wait\r\n'
  printf 'set /p status=<kst_ldc.done\r\n'
  printf 'del kst_ldc.done\r\n'
  printf 'exit /b %%status%%\r\n'
} > "$target/dmd.bat"
