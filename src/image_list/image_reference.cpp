#include "image_list/image_reference.h"

#include <algorithm>

#include "image_list/quoted_text.h"
#include "image_list/registry_host.h"
#include "platform/ascii.h"

namespace republish {
namespace {

constexpr size_t kLongestName = 255;
constexpr size_t kLongestTag = 128;

using Problem = std::optional<std::string>;

std::string shown(char c) {
  return quotedText(std::string_view(&c, 1));
}

bool isLowercaseLetterOrDigit(char c) {
  return isAsciiDigit(c) || (c >= 'a' && c <= 'z');
}

bool isSeparator(char c) {
  return c == '.' || c == '_' || c == '-';
}

// Why `c` cannot stand in a repository path.
std::string characterProblem(char c) {
  if (c >= 'A' && c <= 'Z') return "uppercase letter " + shown(c);
  // "nginx:1.27", "alpine@sha256:...": a whole reference where only its name goes.
  if (c == ':' || c == '@') return "a tag or digest does not belong here; tags go in 'tag'";
  return "character " + shown(c) + " is not allowed";
}

// Letters and digits joined by '.', '_', '__' or a run of dashes, never starting or ending with
// one of those.
bool isWellJoined(std::string_view component) {
  if (!isLowercaseLetterOrDigit(component.front()) || !isLowercaseLetterOrDigit(component.back())) {
    return false;
  }
  for (size_t i = 0; i < component.size();) {
    if (!isSeparator(component[i])) {
      ++i;
      continue;
    }
    size_t end = i;
    while (isSeparator(component[end])) ++end;
    std::string_view run = component.substr(i, end - i);
    bool dashes = std::all_of(run.begin(), run.end(), [](char c) { return c == '-'; });
    if (!dashes && run != "." && run != "_" && run != "__") return false;
    i = end;
  }
  return true;
}

Problem componentProblem(std::string_view component) {
  if (component.empty()) return "empty path component";
  for (char c : component) {
    if (!isLowercaseLetterOrDigit(c) && !isSeparator(c)) return characterProblem(c);
  }
  if (!isWellJoined(component)) {
    return "path component " + quotedText(component) +
           " is not letters and digits joined by '.', '_', '__' or dashes";
  }
  return {};
}

Problem pathProblem(std::string_view path) {
  for (size_t start = 0;;) {
    size_t slash = path.find('/', start);
    if (Problem problem = componentProblem(path.substr(start, slash - start))) return problem;
    if (slash == std::string_view::npos) return {};
    start = slash + 1;
  }
}

// A host name's labels: letters and digits of either case, with dashes inside.
bool isHostName(std::string_view name) {
  for (size_t start = 0;;) {
    size_t dot = name.find('.', start);
    std::string_view label = name.substr(start, dot - start);
    if (label.empty() || label.front() == '-' || label.back() == '-') return false;
    for (char c : label) {
      if (!isAsciiDigit(c) && !isAsciiLetter(c) && c != '-') return false;
    }
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

// "[2001:db8::1]", as docker takes an IPv6 address: hexadecimal digits and colons in brackets.
bool isBracketedAddress(std::string_view host) {
  if (host.size() < 3 || host.front() != '[' || host.back() != ']') return false;
  std::string_view inside = host.substr(1, host.size() - 2);
  return std::all_of(inside.begin(), inside.end(),
                     [](char c) { return c == ':' || hexDigitValue(c) >= 0; });
}

// A registry host with an optional port: "registry.example.com:5000", "[::1]:5000".
Problem hostProblem(std::string_view hostAndPort) {
  size_t colon = hostAndPort.find(':', hostAndPort.starts_with('[') ? hostAndPort.find(']') : 0);
  std::string_view host = hostAndPort.substr(0, colon);
  if (!isHostName(host) && !isBracketedAddress(host)) {
    return "registry " + quotedText(host) + " is not a host name or address";
  }
  if (colon == std::string_view::npos) return {};
  std::string_view port = hostAndPort.substr(colon + 1);
  if (port.empty() || !std::all_of(port.begin(), port.end(), isAsciiDigit)) {
    return "port " + quotedText(port) + " is not a number";
  }
  return {};
}

// "https://registry.example.com": a URL where only its host and path go.
Problem schemeProblem(std::string_view text) {
  size_t scheme = text.find("://");
  if (scheme == std::string_view::npos) return {};
  return quotedText(text.substr(0, scheme + 3)) + " does not belong in a reference";
}

Problem lengthProblem(std::string_view text) {
  if (text.size() <= kLongestName) return {};
  return "longer than " + std::to_string(kLongestName) + " characters";
}

// A path that may begin with a host; `pathRequired` when a host alone will not do.
Problem hostAndPathProblem(std::string_view text, bool pathRequired) {
  if (Problem problem = schemeProblem(text)) return problem;
  size_t slash = text.find('/');
  std::string_view first = text.substr(0, slash);
  bool hasHost = looksLikeRegistryHost(first) && (slash != std::string_view::npos || !pathRequired);
  if (hasHost) {
    if (Problem problem = hostProblem(first)) return problem;
    if (slash == std::string_view::npos) return lengthProblem(text);
  }
  if (Problem problem = pathProblem(hasHost ? text.substr(slash + 1) : text)) return problem;
  return lengthProblem(text);
}

}  // namespace

std::optional<std::string> repositoryPathProblem(std::string_view path) {
  if (Problem problem = pathProblem(path)) return problem;
  return lengthProblem(path);
}

std::optional<std::string> repositoryNameProblem(std::string_view name) {
  return hostAndPathProblem(name, true);
}

std::optional<std::string> repositoryPrefixProblem(std::string_view prefix) {
  return hostAndPathProblem(prefix, false);
}

std::optional<std::string> tagProblem(std::string_view tag) {
  auto isTagCharacter = [](char c) {
    return isAsciiDigit(c) || isAsciiLetter(c) || c == '_' || c == '.' || c == '-';
  };
  if (tag.front() == '.' || tag.front() == '-') {
    return "starts with " + shown(tag.front()) + ", not a letter, digit or '_'";
  }
  for (char c : tag) {
    if (!isTagCharacter(c)) return "character " + shown(c) + " is not allowed";
  }
  if (tag.size() > kLongestTag) return "longer than " + std::to_string(kLongestTag) + " characters";
  return {};
}

}  // namespace republish
