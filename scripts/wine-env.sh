# Sourced by the scripts: a quiet Wine with its prefix made and a server kept
# running, so that the many short runs of the tests start fast.
export WINEDEBUG=-all
export WINE=/usr/lib/wine/wine64
export LC_ALL=C.UTF-8
wine_ready() {
  if [ ! -d "${WINEPREFIX:-$HOME/.wine}/drive_c" ]; then
    echo "creating the Wine prefix (once)"
    "$WINE" wineboot --init >/dev/null 2>&1 || true
  fi
  /usr/lib/wine/wineserver -p60 >/dev/null 2>&1 || true
}
