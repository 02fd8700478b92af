module arsd.httpd;

pragma(lib, "arsd_httpd_absent");
