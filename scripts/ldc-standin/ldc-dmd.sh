#!/usr/bin/env bash
# Stands in for dmd under Wine with Debian's ldc: dmd.bat starts this script
# as a Unix program (it starts in a directory of its own and is not waited
# for), so it is handed the batch file's directory as a Windows path, builds
# there like dmd on Windows (one NAME.obj per source, the program named after
# the first source) and writes its exit status to kst_ldc.done when done.
set -u
win_dir=$1
shift
cd "$(printf '%s' "$win_dir" | sed -e 's/^[A-Za-z]://' -e 's|\\|/|g')" || exit 1

sources=() others=() switches=()
expand_response_file() {
  # dmd @file: the file's words, read the way the C runtime splits them.
  local file=${1#@}
  eval "set -- $(tr '\\' '/' < "$file")"
  for word; do classify "$word"; done
}
classify() {
  local arg=${1//\"/}
  arg=${arg//\\//}
  case $arg in
    @*) expand_response_file "$arg" ;;
    -I) ;;  # dmd takes an empty import path; ldmd2 would take the next word
    -*) switches+=("$arg") ;;
    *.d | *.di | *.D | *.DI) sources+=("$arg") ;;
    *) others+=("$arg") ;;
  esac
}
for arg; do classify "$arg"; done

status=0
objects=()
for source in "${sources[@]}"; do
  base=${source##*/}
  objects+=("${base%.*}.o")
done
if ((${#sources[@]})); then
  ldmd2 -c "${sources[@]}" "${switches[@]}" || status=$?
  if [ "$status" -eq 0 ]; then
    first=${sources[0]##*/}
    ldmd2 "${objects[@]}" "${others[@]}" "-of${first%.*}" || status=$?
  fi
  for object in "${objects[@]}"; do
    [ -f "$object" ] && mv -f "$object" "${object%.o}.obj"
  done
fi
echo "$status" > kst_ldc.done.tmp && mv kst_ldc.done.tmp kst_ldc.done
