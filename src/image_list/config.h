// The records of the image list: what a run builds, and where it pushes the results.
#pragma once

#include <string>
#include <vector>

#include "image_list/arena_allocator.h"

namespace republish {

// A list of records or texts. Lists made by the decoder share one arena per decoded list; any
// other list, and any copy, uses the heap. Either way it behaves as an ordinary vector.
template <typename T>
using ArenaVector = std::vector<T, ArenaAllocator<T>>;

struct Tag {
  std::string Tag;                     // the source tag, and the tag published
  ArenaVector<std::string> Platforms;  // as the build client's --platform takes them
};

struct Image {
  std::string Name;  // the name under the target; the source image too when From is empty
  std::string From;  // the source image, optional
  ArenaVector<struct Tag> Tags;
};

struct Config {
  std::string Target;  // registry and namespace every image is pushed under
  ArenaVector<Image> Images;
};

}  // namespace republish
