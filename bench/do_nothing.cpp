// Stands in for the command interpreter in the whole-process benchmark:
// starts, ignores its arguments and ends, so that a run measures kestrum's
// own work and one process start, not the compiler.
int main() { return 0; }
