// The usual portable form: one implementation module per system.
version (Windows) import winimpl;
else import posiximpl;

void main() {
  import std.stdio : writeln;

  writeln("portable: ", implementation());
}
