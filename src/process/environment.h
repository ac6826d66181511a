// The environment handed on to the Docker client.
#pragma once

#include <vector>

namespace republish {

// The entries of the null-terminated `envp` in order, each variable once with its first value
// (the one getenv(3) sees, so the client runs with what the tool itself saw), and a null pointer
// at the end. Nothing is added or copied: the pointers are those of `envp`.
std::vector<char*> uniqueEnvironment(char* const* envp);

}  // namespace republish
