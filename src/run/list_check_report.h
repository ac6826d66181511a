// --check: the list's mistakes, and the operands that select nothing, reported as a linter would.
#pragma once

#include <string>
#include <vector>

namespace republish {

// Checks images.yaml the way a run loads it and prints every mistake found, then every operand
// that selects nothing, on standard error; or only the syntax problem, or other problem, that
// stopped its reading; or the message a run would log when the list cannot be read at all. Operands
// do not narrow the check: the whole list is what the nightly run reads. Returns the exit status: 0
// when nothing was found.
int reportListProblems(const std::vector<std::string>& operands);

}  // namespace republish
