#!/usr/bin/env bash
# The ldc stand-in reads a response file as data: its words are split by
# the C runtime's rules, and a name holding shell syntax such as $(...) or
# backquotes reaches the compiler as those bytes and runs nothing. Installed
# as ldmd2 it hands ldmd2 the sources and switches in their order, a bare -I
# included; as dmd it drops the bare -I. ldmd2 is replaced by a recorder, so
# no compiler runs.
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
PATH="$work/bin:$PATH" bash "$standin" dmd "$work" @kst_autobuild.rsp -O

fail() { echo "FAILED: $*"; exit 1; }
for f in ran ran2; do [ ! -e "$work/$f" ] || fail "a name in the response file ran a command ($f)"; done
expected='main.d
my dir/x.d
./$(touch ran).d
./`touch ran2`.d
'\''q'\''.d
-IC:/lib dir/
-O
a/b.lib
-ofmain.exe
--'
[ "$(cat "$work/ldmd2.calls")" = "$expected" ] || fail "ldmd2 got:
$(cat "$work/ldmd2.calls")"
[ "$(cat "$work/kst_ldc.done")" = 0 ] || fail "status $(cat "$work/kst_ldc.done")"

# What each name hands on for a line with a bare -I before other switches,
# a file between them and a bare -I at its end.
for name in dmd ldmd2; do
  rm -f "$work/ldmd2.calls"
  PATH="$work/bin:$PATH" bash "$standin" "$name" "$work" a.d x.lib -I -O -Isource 'sub\b.d' -I
  compiled=$(sed -n '1,/^--$/p' "$work/ldmd2.calls" | sed '$d' | paste -sd' ')
  case $name in
    dmd) wanted='a.d -O -Isource sub/b.d x.lib -ofa.exe' ;;
    ldmd2) wanted='a.d -I -O -Isource sub/b.d -I x.lib -ofa.exe' ;;
  esac
  [ "$compiled" = "$wanted" ] || fail "as $name, ldmd2 compiled with: $compiled"
done
echo "response file read as data; a bare -I dropped only as dmd"
