module arsd.libssh2;

version (Windows) {
  pragma(lib, "libssh2");
} else {
  pragma(lib, "ssh2");
}

extern (C) int libssh2_init(int flags);
