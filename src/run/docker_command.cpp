#include "run/docker_command.h"

namespace republish {

std::string joinPlatforms(std::span<const std::string> platforms) {
  std::string joined;
  for (size_t i = 0; i < platforms.size(); ++i) {
    if (i > 0) joined.push_back(',');
    joined.append(platforms[i]);
  }
  return joined;
}

std::string publishedReference(std::string_view target, std::string_view name,
                               std::string_view tag) {
  std::string reference(target);
  reference.append("/").append(name).append(":").append(tag);
  return reference;
}

std::vector<std::string> buildArguments(std::string_view platforms, std::string_view reference,
                                        std::string_view dockerfilePath) {
  return {
      std::string(kDockerName),
      "buildx",
      "build",
      "--push",
      "--platform",
      std::string(platforms),
      "-t",
      std::string(reference),
      "-f",
      std::string(dockerfilePath),
      ".",  // the working directory is the build context
  };
}

std::vector<std::string> withMetadataFile(const std::vector<std::string>& arguments,
                                          std::string_view path) {
  std::vector<std::string> extended;
  extended.reserve(arguments.size() + 2);
  extended.assign(arguments.begin(), arguments.end());
  extended.insert(extended.end() - (extended.empty() ? 0 : 1),
                  {"--metadata-file", std::string(path)});
  return extended;
}

std::vector<std::string> digestLookupArguments(std::string_view reference) {
  return {
      std::string(kDockerName),
      "buildx",
      "imagetools",
      "inspect",
      "--format",
      "{{.Manifest.Digest}}",
      std::string(reference),
  };
}

}  // namespace republish
