// Compiles, with a warning: the warnings check must find it.
int answer() {
    int unused = 1;
    return 42;
}
