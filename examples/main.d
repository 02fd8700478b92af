// A small program of several modules, built with kestrum: every module
// contributes a part of what it prints.
import std.stdio;
import app.config;
import app.text;

void main()
{
    writeln(banner(buildName()));
    foreach (line; settingsReport())
        writeln("  ", line);
    writeln(farewell());
}
