module arsd.eventloop;

pragma(lib, "arsd_eventloop_absent");
