// The example laid out as many D projects are: the modules live in source\
// and kestrum runs from the project's root, which holds kestrum.ini.
import std.stdio;
import greet;

void main()
{
    writeln(framed(greeting()));
    writeln("  greet.words: ", origin());
    writeln("  greet.style: ", styleOrigin());
}
