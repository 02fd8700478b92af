module app.text;

import std.uni : toUpper;

string shout(string text)
{
    return toUpper(text);
}

string banner(string name)
{
    return "== hello from main (" ~ name ~ ") ==";
}

string farewell()
{
    return "main: all three modules took part";
}
