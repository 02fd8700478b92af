// A small program of several modules, built with kestrum: every module
// contributes a part of what it prints.
import std.stdio;
import app.config;
import app.text;

void main(string[] args)
{
    writeln(banner(buildName()));
    foreach (line; settingsReport())
        writeln("  ", line);
    foreach (argument; args[1 .. $])
        writeln("  argument: ", argument);
    writeln(farewell());
}
