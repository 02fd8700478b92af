module arsd.debugtools;

pragma(lib, "arsd_debugtools_absent");
