#include "process/environment.h"

#include <string_view>
#include <unordered_set>

namespace republish {

std::vector<char*> uniqueEnvironment(char* const* envp) {
  std::vector<char*> unique;
  std::unordered_set<std::string_view> seen;
  for (; envp != nullptr && *envp != nullptr; ++envp) {
    std::string_view entry = *envp;
    // An entry without "=" is kept as it is, named by its whole text.
    std::string_view name = entry.substr(0, entry.find('='));
    if (seen.insert(name).second) unique.push_back(*envp);
  }
  unique.push_back(nullptr);
  return unique;
}

}  // namespace republish
