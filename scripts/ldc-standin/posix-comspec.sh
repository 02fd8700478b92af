#!/bin/sh
# Plays the command interpreter for the native build of kestrum: it is
# started as "COMSPEC -c kst_autobuild.bat" and runs the batch file's one
# line with sh, its "\" turned into "/", and the ldc stand-in first on PATH.
[ "$1" = "-c" ] && shift
line=$(tr '\\' '/' < "$1")
here=$(cd "$(dirname "$0")" && pwd)
PATH="$here/native:$PATH" exec sh -c "$line"
