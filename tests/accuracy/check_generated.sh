#!/usr/bin/env bash
# Generated D programs held against ldmd2 -deps: every module, string-import
# file and library the compiler reads for a program must be among what
# discovery lists for it. A fixed seed and a bounded number of programs, so
# that a run takes about a minute and fails the same way each time; the
# first miss of each rule is printed minimised.
#
# No program holds a comment with a ';' between an import's tokens, nor a
# module name with blanks, line ends or comments around its dots
# (`import a . b;`): the scanner ends an import list at any ';' and takes
# only module names written whole (doc/import-scanner.md), limits of its
# own that the generator shows when run without --without.
#
#   check_generated.sh GENERATED_PROGRAMS_TOOL [TOOL OPTIONS...]
# Skips (status 77) when ldmd2 is not on PATH.
set -euo pipefail
tool=$(realpath "$1")
shift
command -v ldmd2 >/dev/null || { echo "ldmd2 is not on PATH: skipped"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$tool" "$work" --seed=26 --programs=6000 --jobs=4 --minimise=1 \
  --without=semicolon-comments --without=spaced-module-names "$@"
