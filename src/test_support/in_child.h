// Running a piece of a test in a child process of its own.
#pragma once

#include <functional>

namespace republish::test_support {

// Runs `body` in a forked child and returns the exit status it gives, or -1 when the child did not
// exit. For tests that change what is the whole process's (descriptors, signal dispositions, the
// user it runs as): the test process itself is left as it was.
int inChild(const std::function<int()>& body);

}  // namespace republish::test_support
