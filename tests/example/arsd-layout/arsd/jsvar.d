module arsd.jsvar;

pragma(lib, "arsd_jsvar_absent");
