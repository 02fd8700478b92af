// A root in the layout of the arsd libraries, which guard optional parts
// with version identifiers that the user sets and the rest with the system's
// own. Built with -main.
import arsd.cgi;
import arsd.dom;
import arsd.png;
import arsd.script;
import arsd.terminal;

static this() {
  assert(parseDocument("<p>x</p>") == 8);
  assert(pngSignature.length == 8);
  assert(evaluate("1+1") == "2");
  assert(terminalName().length > 0);
  assert(cgiMethod() == "GET");
}
