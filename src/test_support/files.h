// Whole files in one call each, for tests that only want the bytes: a file that cannot be read
// reads as "". A test of how a failure is reported makes the calls itself.
#pragma once

#include <string>

namespace republish::test_support {

std::string readFile(const std::string& path);

// Replaces the content of `path`, making the file when there is none.
void writeFile(const std::string& path, const std::string& content);

bool exists(const std::string& path);

}  // namespace republish::test_support
