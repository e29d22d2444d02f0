// Tests that fork a child which then runs code of ours (the allocator, GLib, the C
// library's locale, our own locks) run in a process of their own. A fork copies only the
// thread that forks: a lock that another thread of the test program held at that moment
// stays held in the child for good, and the child hangs. So such a test hands itself to a
// fresh process (the test program, exec'd with only that test selected), where no thread of
// another test runs, and each of its forks checks that no other thread of the program's own
// does.
#pragma once

#include <sys/types.h>

namespace tidyloom::testing {

// Called first in such a test. In the test program as run: runs the current test in a fresh
// process, makes a failure (or a skip) there this test's, and returns true; the test then
// returns. In that fresh process: false, and the test goes on.
bool ran_in_fresh_process();

// fork(), in a fresh process whose only thread is the caller (but for threads a library
// started as the program loaded, see fresh_process.cpp). Otherwise no child: -1, with the
// test failed and told why.
pid_t fork_alone();

}  // namespace tidyloom::testing
