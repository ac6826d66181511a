// The records of the image list: what a run builds, and where it pushes the results.
#pragma once

#include <string>
#include <vector>

namespace republish {

struct Tag {
  std::string Tag;                     // the source tag, and the tag published
  std::vector<std::string> Platforms;  // as the build client's --platform takes them
  std::string Digest;  // the source manifest the tag is pinned to, optional: "sha256:<hex>"
};

struct Image {
  std::string Name;  // the name under the target; the source image too when From is empty
  std::string From;  // the source image, optional
  std::vector<struct Tag> Tags;
};

struct Config {
  std::string Target;  // registry and namespace every image is pushed under
  std::vector<Image> Images;
};

}  // namespace republish
