module arsd.cgi;

static import arsd.core;
import arsd.core : encodeUriComponent;

version (embedded_httpd) {
  version (OSX)
    version = embedded_httpd_threads;
  else
    version = embedded_httpd_hybrid;
  import arsd.httpd;
}

string cgiMethod() {
  mixin("import arsd.color;");
  return "GET";
}
