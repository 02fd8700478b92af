module arsd.terminal;

static import arsd.core;

version (Windows) {
  pragma(lib, "user32");
  import arsd.terminal_windows;
} else version (Posix) {
  import core.sys.posix.unistd : isatty;
}

// The terminal emulator's SSH transport, for those who ask for it.
version (use_libssh2) {
  import arsd.libssh2;

  void connectSsh() { libssh2_init(0); }
}

struct Terminal {
  version (with_eventloop):
  import arsd.eventloop;
}

string terminalName() {
  version (Posix) return isatty(1) ? "tty" : "pipe";
  else return "console";
}
