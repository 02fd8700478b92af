#!/usr/bin/env bash
# One module of the library compiled on its own for the accuracy check, its
# import edges written to a file of their own in PARTS; a module that does
# not compile is noted in PARTS.failed.
#   compile_one.sh PARTS SWITCHES... FILE
parts=$1
shift
file=${!#}
if ! ldmd2 "${@:1:$#-1}" -deps="$parts/$(printf '%s' "$file" | tr '/.' '__').deps" -o- "$file" \
  >/dev/null 2>&1; then
  echo "$file" >>"$parts.failed"
fi
