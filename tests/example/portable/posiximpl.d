module posiximpl;

version (Posix) {
  import core.sys.posix.unistd : getpid;

  string implementation() {
    return getpid() != 0 ? "POSIX" : "?";
  }
} else {
  static assert(0, "posiximpl is for POSIX systems");
}
