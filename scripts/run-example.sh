#!/usr/bin/env bash
# Builds kestrum.exe, installs it, and builds the example project through
# it under Wine, with Debian's ldc standing in for dmd; then builds and runs
# it with -run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KESTRUM_BUILD:-$root/build}

bash "$root/scripts/install-deps.sh"
. "$root/scripts/wine-env.sh"
trap wine_stop EXIT
wine_ready

cmake -S "$root" -B "$build/win" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" >/dev/null
cmake --build "$build/win" --target kestrum
rm -rf "$build/example"
cmake --install "$build/win" --prefix "$build/example/kestrum" >/dev/null
cp -r "$root/examples" "$build/example/project"
bash "$root/scripts/ldc-standin/install.sh" "$build/example/project"

cd "$build/example/project"
# Debian's ldc builds for this host, not for Windows: kestrum is told so,
# lest it read the project's conditions as the Windows target does.
host=-mtriple=$(ldc2 -version | sed -n 's/^ *Default target: *//p')
echo "\$ kestrum main.d $host -clean"
"$WINE" "$build/example/kestrum/kestrum.exe" main.d "$host" -clean
echo
echo "\$ kestrum $host -run main.d hello"
status=0
"$WINE" "$build/example/kestrum/kestrum.exe" "$host" -run main.d hello || status=$?
echo "(status $status)"
