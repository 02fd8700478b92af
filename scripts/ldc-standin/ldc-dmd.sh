#!/usr/bin/env bash
# Stands in for dmd under Wine with Debian's ldc: dmd.bat starts this script
# as a Unix program (it starts in a directory of its own and is not waited
# for), so it is handed the batch file's directory as a Windows path, builds
# there like dmd on Windows (one NAME.obj and the program NAME.exe, both
# named after the first source) and writes its exit status to kst_ldc.done
# when done. The program is a Linux one: under Wine, which cannot wait for
# a Linux program, it is NAME, and NAME.exe a Windows program that runs it
# (linux-program.c).
#   ldc-dmd.sh NAME DIR ARGUMENTS...
# NAME is the one it was installed under: dmd or ldmd2. ldmd2 compiles the
# sources and switches in their order, as given, and links the other files
# (libraries, objects) with the objects; only as dmd is a bare -I dropped.
set -u
# The native build's stand-ins (native/) may be first on PATH under the
# name of the real compiler, which must be the one called here.
stand_ins=$(cd "$(dirname "$0")/native" && pwd)
PATH=$(printf '%s' "$PATH" | tr ':' '\n' | grep -vxF "$stand_ins" | paste -sd:)
called_as=$1
win_dir=$2
shift 2
cd "$(printf '%s' "$win_dir" | sed -e 's/^[A-Za-z]://' -e 's|\\|/|g')" || exit 1

# compile_words: the sources and switches, in their order.
sources=() others=() compile_words=() link_words=()
# dmd @file: the file's words, split the way the C runtime splits a command
# line (blanks and tabs separate outside double quotes, 2n backslashes
# before a quote give n and the quote groups, 2n+1 give n and a literal
# quote). The words stay data: nothing in them is run or expanded.
response_words=()
split_response_file() {
  local text word="" in_word=0 quoted=0 backslashes=0 i c
  text=$(<"$1")
  for ((i = 0; i < ${#text}; i++)); do
    c=${text:i:1}
    if [ "$c" = '\' ]; then
      ((backslashes += 1))
      in_word=1
      continue
    fi
    if [ "$c" = '"' ]; then
      word+=$(backslashes $((backslashes / 2)))
      if ((backslashes % 2)); then word+='"'; else ((quoted = !quoted)); fi
      backslashes=0 in_word=1
      continue
    fi
    ((backslashes)) && word+=$(backslashes "$backslashes")
    backslashes=0
    if ((!quoted)) && [[ $c == [$' \t\r\n'] ]]; then
      ((in_word)) && response_words+=("$word")
      word="" in_word=0
    else
      word+=$c in_word=1
    fi
  done
  ((backslashes)) && word+=$(backslashes "$backslashes")
  ((in_word)) && response_words+=("$word")
}
backslashes() {
  local k
  for ((k = 0; k < $1; k++)); do printf '\\'; done
}
expand_response_file() {
  response_words=()
  split_response_file "${1#@}"
  local word
  for word in "${response_words[@]}"; do classify "$word"; done
}
classify() {
  local arg=${1//\"/}
  arg=${arg//\\//}
  case $arg in
    @*) expand_response_file "$arg" ;;
    # dmd reads a bare -I as an empty import path, which adds none; ldmd2
    # takes the next word as the path, and must be seen doing so.
    -I) [ "$called_as" = dmd ] || compile_words+=("$arg") ;;
    # Switches for the linker go to the link as well.
    -L*) compile_words+=("$arg") link_words+=("$arg") ;;
    -*) compile_words+=("$arg") ;;
    *.d | *.di | *.D | *.DI) sources+=("$arg") compile_words+=("$arg") ;;
    *) others+=("$arg") ;;
  esac
}
for arg; do classify "$arg"; done

status=0
# A file kst_ldc.target in the directory names a target (a triple) to
# compile for instead of the host; the objects are then not linked, as
# there is no linker for it.
target=()
[ -f kst_ldc.target ] && target=("-mtriple=$(tr -d '\r\n' <kst_ldc.target)")
if ((${#sources[@]})); then
  first=${sources[0]##*/}
  if ((${#target[@]})); then
    ldmd2 -c "${target[@]}" "${compile_words[@]}" || status=$?
    for source in "${sources[@]}"; do
      base=${source##*/}
      [ -f "${base%.*}.o" ] && mv -f "${base%.*}.o" "${base%.*}.obj"
    done
  else
    # Linking, the compiler writes one object for all sources (and the
    # module that -main adds), named after the program.
    ldmd2 "${compile_words[@]}" "${others[@]}" "-of${first%.*}.exe" || status=$?
    [ -f "${first%.*}.o" ] && mv -f "${first%.*}.o" "${first%.*}.obj"
    # Under Wine (install.sh put the wrapper here) the Linux program is
    # NAME, and NAME.exe the Windows program that runs it and waits.
    if [ -f kst_ldc_program.exe ] && [ -f "${first%.*}.exe" ]; then
      mv -f "${first%.*}.exe" "${first%.*}" && cp kst_ldc_program.exe "${first%.*}.exe"
    fi
  fi
fi
echo "$status" > kst_ldc.done.tmp && mv kst_ldc.done.tmp kst_ldc.done
