// The package module: 'import greet;' brings in both of its modules.
module greet;

public import greet.words;
public import greet.style;
