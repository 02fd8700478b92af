module app.config;

import app.text;

string buildName()
{
    version (KestrumExample)
        return "example build";
    else
        return "plain build";
}

string[] settingsReport()
{
    string[] lines;
    lines ~= "app.config: configured by kestrum.ini";
    lines ~= "app.text:   " ~ shout("upper-cased here");
    return lines;
}
