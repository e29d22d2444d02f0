// Tidyloom: keeps the user's folders tidy from the notification area.
#include "shell/startup.hpp"

int main() { return tidyloom::shell::run_program(); }
