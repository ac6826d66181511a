// An environment variable set for a test, and put back as it was afterwards.
#pragma once

#include <optional>
#include <string>

namespace republish::test_support {

class ScopedVariable {
 public:
  // Sets `name` to `value` for as long as the object lives.
  ScopedVariable(std::string name, const std::string& value);
  ~ScopedVariable();
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  std::string name_;
  std::optional<std::string> saved_;  // nothing when the variable was unset
};

}  // namespace republish::test_support
