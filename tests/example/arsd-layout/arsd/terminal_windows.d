module arsd.terminal_windows;

version (Windows) {
  import core.sys.windows.windows : GetConsoleMode;
}
