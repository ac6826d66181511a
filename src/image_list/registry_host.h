// Which registry a reference names, read the way docker reads it: a reference without a host of
// its own is Docker Hub's.
#pragma once

#include <string>
#include <string_view>

namespace republish {

// Whether `component`, the first of a reference's '/'-separated components, names a registry
// host rather than a repository: it holds a '.' or a ':', is "localhost", or holds an uppercase
// letter (which a repository path never does).
bool looksLikeRegistryHost(std::string_view component);

// The registry host of `reference` ("registry.example.com:5000/app:1", "nginx:1.27"): its first
// component when there are two or more and that one looks like a host, else "docker.io". Docker
// Hub's old name "index.docker.io" is "docker.io" too, so that one registry's quota is one name.
std::string registryHost(std::string_view reference);

}  // namespace republish
