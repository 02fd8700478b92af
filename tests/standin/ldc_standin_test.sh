#!/usr/bin/env bash
# The ldc stand-in reads a response file as data: its words are split by
# the C runtime's rules, and a name holding shell syntax such as $(...) or
# backquotes reaches the compiler as those bytes and runs nothing. ldmd2 is
# replaced by a recorder, so no compiler runs.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
standin="$here/../../scripts/ldc-standin/ldc-dmd.sh"
work=$(mktemp -d /tmp/kestrum-ldc-standin.XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
cat > "$work/bin/ldmd2" <<'RECORDER'
#!/usr/bin/env bash
printf '%s\n' "$@" >> ldmd2.calls
printf -- '--\n' >> ldmd2.calls
RECORDER
chmod +x "$work/bin/ldmd2"

# kestrum's response file: blanks between entries, quoted entries with
# their closing backslashes doubled, and names that a shell would run.
printf %s 'main.d "my dir\x.d" ".\$(touch ran).d" ".\`touch ran2`.d" '\''q'\''.d "-IC:\lib dir\\" a\\\"b.lib' \
  > "$work/kst_autobuild.rsp"
PATH="$work/bin:$PATH" bash "$standin" "$work" @kst_autobuild.rsp -O

fail() { echo "FAILED: $*"; exit 1; }
for f in ran ran2; do [ ! -e "$work/$f" ] || fail "a name in the response file ran a command ($f)"; done
expected='-c
main.d
my dir/x.d
./$(touch ran).d
./`touch ran2`.d
'\''q'\''.d
-IC:/lib dir/
-O
--
main.o
x.o
$(touch ran).o
`touch ran2`.o
'\''q'\''.o
a/b.lib
-ofmain
--'
[ "$(cat "$work/ldmd2.calls")" = "$expected" ] || fail "ldmd2 got:
$(cat "$work/ldmd2.calls")"
[ "$(cat "$work/kst_ldc.done")" = 0 ] || fail "status $(cat "$work/kst_ldc.done")"
echo "response file read as data"
