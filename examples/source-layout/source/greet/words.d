module greet.words;

string greeting()
{
    return "hello from source";
}

string origin()
{
    return "found in source\\greet";
}
