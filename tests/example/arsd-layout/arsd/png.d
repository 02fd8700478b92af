module arsd.png;

public import arsd.color;

immutable ubyte[] pngSignature = [0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'];
