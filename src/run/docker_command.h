// The Docker client's command line for one tag.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace republish {

// The client's own name, both what is looked up on PATH and its argv[0].
inline constexpr std::string_view kDockerName = "docker";

// The platforms joined with "," in order; no platforms give the empty text.
std::string joinPlatforms(std::span<const std::string> platforms);

// "<target>/<name>:<tag>", where the build is pushed.
std::string publishedReference(std::string_view target, std::string_view name,
                               std::string_view tag);

// argv for the build: "docker" and its ten arguments, each one word, nothing for a shell to
// split or expand.
std::vector<std::string> buildArguments(std::string_view platforms, std::string_view reference,
                                        std::string_view dockerfilePath);

// The build's argv `arguments` with "--metadata-file <path>" just before its last argument, the
// build context: the client writes what it pushed to that file once the push is done.
std::vector<std::string> withMetadataFile(const std::vector<std::string>& arguments,
                                          std::string_view path);

// argv for asking which manifest `reference` names: "docker buildx imagetools inspect --format
// {{.Manifest.Digest}} <reference>", which prints the digest of the manifest (or index) the
// registry serves for it, and pulls nothing.
std::vector<std::string> digestLookupArguments(std::string_view reference);

}  // namespace republish
