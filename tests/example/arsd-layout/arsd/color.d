module arsd.color;

struct Color {
  ubyte r, g, b, a;
}
