module arsd.jsvar_lite;

struct var {
  string text;
}
