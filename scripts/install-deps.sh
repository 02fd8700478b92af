#!/usr/bin/env bash
# Installs what building and testing kestrum needs on Debian, once.
set -euo pipefail

packages=(cmake ninja-build g++ g++-mingw-w64-x86-64 wine64 wine libgtest-dev
          libbenchmark-dev ldc clang libclang-rt-14-dev zip libxxhash-dev)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y "${missing[@]}"
fi
