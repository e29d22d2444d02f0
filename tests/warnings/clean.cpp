// Compiles without a word.
int answer() { return 42; }
