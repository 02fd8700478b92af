module greet.style;

import greet.words;

string framed(string text)
{
    return "== " ~ text ~ " ==";
}

string styleOrigin()
{
    return origin() ~ " as well";
}
