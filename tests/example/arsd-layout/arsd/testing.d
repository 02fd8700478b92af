module arsd.testing;

pragma(lib, "arsd_testing_absent");
