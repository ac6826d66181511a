#include "image_list/registry_host.h"

#include <algorithm>

namespace republish {

namespace {

constexpr std::string_view kDockerHub = "docker.io";
constexpr std::string_view kDockerHubIndex = "index.docker.io";

}  // namespace

bool looksLikeRegistryHost(std::string_view component) {
  return component.find_first_of(".:") != std::string_view::npos || component == "localhost" ||
         std::any_of(component.begin(), component.end(),
                     [](char c) { return c >= 'A' && c <= 'Z'; });
}

std::string registryHost(std::string_view reference) {
  size_t slash = reference.find('/');
  if (slash == std::string_view::npos) return std::string(kDockerHub);
  std::string_view first = reference.substr(0, slash);
  if (!looksLikeRegistryHost(first) || first == kDockerHubIndex) return std::string(kDockerHub);
  return std::string(first);
}

}  // namespace republish
