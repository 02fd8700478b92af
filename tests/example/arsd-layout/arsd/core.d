module arsd.core;

string encodeUriComponent(string s) { return s; }
string decodeUriComponent(string s) { return s; }
