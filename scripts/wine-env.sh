# Sourced by the scripts: a quiet Wine with its prefix made and one server
# kept running. Many Wine processes starting at once while no server runs
# race to start one, and some of them hang, so the server and the desktop
# services are started before any test, and the server is ended at exit.
export WINEDEBUG=-all
export WINE=/usr/lib/wine/wine64
export LC_ALL=C.UTF-8
wine_ready() {
  if [ ! -d "${WINEPREFIX:-$HOME/.wine}/drive_c" ]; then
    echo "creating the Wine prefix (once)"
    "$WINE" wineboot --init >/dev/null 2>&1 || true
    /usr/lib/wine/wineserver -w || true
  fi
  /usr/lib/wine/wineserver -p >/dev/null 2>&1 || true
  "$WINE" cmd /c exit >/dev/null 2>&1 || true
}
wine_stop() {
  /usr/lib/wine/wineserver -k >/dev/null 2>&1 || true
}
