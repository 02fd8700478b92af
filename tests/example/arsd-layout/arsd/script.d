module arsd.script;

public import arsd.jsvar_lite;

string evaluate(string code) {
  // A token string with braces of its own.
  enum sample = q{ if (a) { b(); } };
  return code == "1+1" ? "2" : sample;
}

void repl(bool enhanced = false)() {
  static if (enhanced) {
    import arsd.terminal;
  }
}
