module arsd.http2;

version (with_openssl) {
  pragma(lib, "crypto");
  pragma(lib, "ssl");
}

string get(string url) { return url; }
