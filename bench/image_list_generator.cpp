#include "image_list_generator.h"

namespace republish {

std::string generateImageList(size_t bytes) {
  static const char* const kPlatforms[] = {"linux/amd64", "linux/arm64", "linux/arm/v7",
                                           "linux/ppc64le", "linux/s390x"};
  std::string out;
  out.reserve(bytes + 1024);
  out += "target: registry.example.com/mirror\nimages:\n";
  for (size_t image = 0; out.size() < bytes; ++image) {
    std::string number = std::to_string(image);
    out += "  - name: team-";
    out += std::to_string(image % 97);
    out += "/service-";
    out += number;
    out += "\n";
    if (image % 3 != 0) {
      out += "    from: docker.io/library/base-";
      out += number;
      out += "\n";
    }
    out += "    tags:\n";
    for (size_t tag = 0; tag < 4; ++tag) {
      size_t platforms = 2 + (image + tag) % 3;
      std::string version = std::to_string(tag + 1);
      version += ".";
      version += std::to_string(image % 50);
      version += ".";
      version += std::to_string(tag * 7 % 10);
      if (tag % 2 == 0) {
        out += "      - tag: \"";
        out += version;
        out += "\"\n        platforms:\n";
        for (size_t p = 0; p < platforms; ++p) {
          out += "          - ";
          out += kPlatforms[(image + p) % 5];
          out += "\n";
        }
      } else {
        out += "      - tag: ";
        out += version;
        out += "-alpine\n        platforms: [";
        for (size_t p = 0; p < platforms; ++p) {
          out += p ? ", " : "";
          out += kPlatforms[(tag + p) % 5];
        }
        out += "]\n";
      }
    }
  }
  return out;
}

std::string generateAliasBomb(int levels) {
  std::string out = "m0: &m0 {name: x, from: y}\n";
  for (int i = 1; i <= levels; ++i) {
    std::string level = std::to_string(i), previous = std::to_string(i - 1);
    for (const std::string& part :
         {std::string("m"), level, std::string(": &m"), level, std::string(" {<<: [*m"), previous,
          std::string(", *m"), previous, std::string("]}\n")}) {
      out += part;
    }
  }
  out += "images:\n  - <<: *m";
  out += std::to_string(levels);
  out += "\n";
  return out;
}

std::string generateDeepNesting(int levels) {
  std::string out = "target:\n";
  out.reserve(out.size() + 2 * static_cast<size_t>(levels) + 2);
  for (int i = 0; i < levels; ++i) out += "- ";
  return out + "a\n";
}

}  // namespace republish
