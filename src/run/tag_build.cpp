#include "run/tag_build.h"

#include "platform/manifest_digest.h"
#include "run/docker_command.h"
#include "run/dockerfile.h"

namespace republish {

TagBuild describeTag(const Config& config, const Image& image, const Tag& tag) {
  TagBuild build;
  build.name = image.Name;
  build.tag = tag.Tag;
  build.source = image.From.empty() ? image.Name : image.From;
  build.dockerfilePath = dockerfilePath(image.Name, tag.Tag);
  build.digest = tag.Digest;
  // The FROM line names the digest after the tag, as a registry resolves "<name>:<tag>@<digest>":
  // by the digest alone.
  build.dockerfileContent = build.pinned()
                                ? dockerfileContent(build.source, tag.Tag + "@" + tag.Digest)
                                : dockerfileContent(build.source, tag.Tag);
  build.platforms = joinPlatforms(tag.Platforms);
  build.reference = publishedReference(config.Target, image.Name, tag.Tag);
  build.arguments = buildArguments(build.platforms, build.reference, build.dockerfilePath);
  return build;
}

bool TagBuild::pinned() const {
  return isManifestDigest(digest);
}

std::optional<std::string> TagBuild::pinRefusal() const {
  if (digest.empty() || pinned()) return std::nullopt;
  return "invalid digest '" + digest + "'";
}

std::string TagBuild::generateError(std::string_view reason) const {
  std::string text = "Error generating Dockerfile for " + name + ":" + tag + ": ";
  return text.append(reason);
}

std::string TagBuild::buildError(std::string_view reason) const {
  std::string text = "Error building image " + name + ":" + tag + " for platforms " + platforms;
  return text.append(": ").append(reason);
}

std::string TagBuild::deleteError(std::string_view reason) const {
  std::string text = "Error deleting Dockerfile " + dockerfilePath + ": ";
  return text.append(reason);
}

}  // namespace republish
