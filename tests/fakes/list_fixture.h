// Image lists built in code, for the run's unit tests.
#pragma once

#include <initializer_list>
#include <string>

#include "image_list/config.h"

namespace republish::list_fixture {

inline Tag tag(std::string text, std::initializer_list<std::string> platforms = {}) {
  Tag t;
  t.Tag = std::move(text);
  for (const std::string& platform : platforms) t.Platforms.push_back(platform);
  return t;
}

// A tag pinned to `digest`.
inline Tag pinnedTag(std::string text, std::initializer_list<std::string> platforms,
                     std::string digest) {
  Tag t = tag(std::move(text), platforms);
  t.Digest = std::move(digest);
  return t;
}

inline Image image(std::string name, std::string from, std::initializer_list<Tag> tags) {
  Image i;
  i.Name = std::move(name);
  i.From = std::move(from);
  for (const Tag& t : tags) i.Tags.push_back(t);
  return i;
}

inline Config list(std::string target, std::initializer_list<Image> images) {
  Config config;
  config.Target = std::move(target);
  for (const Image& i : images) config.Images.push_back(i);
  return config;
}

}  // namespace republish::list_fixture
