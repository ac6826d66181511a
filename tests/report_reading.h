// What the tests of the binary share to read what a run reports: the stand-in's digests, and a
// report read back by Python's json module, as a program reading it would.
#pragma once

#include <string>
#include <vector>

namespace republish::test_support {

// "sha256:" and 64 times `c`: the digests the tests hand the stand-in to answer.
std::string digest(char c);

// The digest the stand-in says it pushed at its call number `call`.
std::string pushedAt(int call);

// The lines Python prints running `script` with the report at `path` as its one argument (with
// the tests' own environment); the script failing fails the test.
std::vector<std::string> pythonReads(const char* script, const std::string& path);

}  // namespace republish::test_support
