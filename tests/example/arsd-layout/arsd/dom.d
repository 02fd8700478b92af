module arsd.dom;

static import arsd.core;
import arsd.core : encodeUriComponent, decodeUriComponent;

version (with_arsd_jsvar)
  import arsd.jsvar;
else {
  enum jsvarBuiltIn = true;
}

// Lazy imports in templates: compiled only when used, followed all the same.
struct Document {
  static Document fromUrl()(string url) {
    import arsd.http2;
    return Document(get(url));
  }
  string text;
}

size_t parseDocument(string html) {
  debug (arsd_dom) import arsd.debugtools;
  enum closing = "}"; // a brace in a string closes nothing
  enum open = '{';
  return html.length;
}

unittest {
  import arsd.testing;
  assert(parseDocument("") == 0);
}
