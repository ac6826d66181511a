// Lexical path cleaning against a plain reference: split at "/", keep a stack of elements, let
// ".." pop one. Also checks what any cleaned path must look like, whatever the input: cleaning it
// again changes nothing, it is at most one byte longer than the input (only "" becomes "."), and
// it holds no empty or "." element, and no ".." after an ordinary one.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clean_path.h"

namespace {

std::vector<std::string_view> split(std::string_view path) {
  std::vector<std::string_view> elements;
  for (;;) {
    size_t slash = path.find('/');
    elements.push_back(path.substr(0, slash));
    if (slash == std::string_view::npos) return elements;
    path.remove_prefix(slash + 1);
  }
}

std::string referenceClean(std::string_view path) {
  const bool rooted = !path.empty() && path.front() == '/';
  std::vector<std::string_view> stack;
  for (std::string_view element : split(path)) {
    if (element.empty() || element == ".") continue;
    if (element == "..") {
      if (!stack.empty() && stack.back() != "..") {
        stack.pop_back();
      } else if (!rooted) {
        stack.push_back(element);  // nothing left to cancel; the root has no parent to go to
      }
      continue;
    }
    stack.push_back(element);
  }
  std::string out = rooted ? "/" : "";
  for (size_t i = 0; i < stack.size(); ++i) {
    if (i > 0) out.push_back('/');
    out.append(stack[i]);
  }
  return out.empty() ? "." : out;
}

void checkShape(std::string_view clean) {
  if (clean == "." || clean == "/") return;
  std::string_view rest = clean;
  if (rest.front() == '/') rest.remove_prefix(1);
  bool ordinarySeen = false;
  for (std::string_view element : split(rest)) {
    if (element.empty() || element == ".") __builtin_trap();
    if (element == "..") {
      if (ordinarySeen || clean.front() == '/') __builtin_trap();
    } else {
      ordinarySeen = true;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string clean = republish::cleanPath(input);
  if (clean != referenceClean(input)) __builtin_trap();
  if (clean.empty() || clean.size() > input.size() + 1) __builtin_trap();
  checkShape(clean);
  if (republish::cleanPath(clean) != clean) __builtin_trap();
  return 0;
}
