#include "image_list/image_reference.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace republish {
namespace {

struct Case {
  std::string text;
  std::string problem;  // "" when the text is fine
};

void expectAll(std::optional<std::string> (*check)(std::string_view), const char* what,
               const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    EXPECT_EQ(check(c.text).value_or(""), c.problem) << what << " " << c.text;
  }
}

const std::string kBadlyJoined = " is not letters and digits joined by '.', '_', '__' or dashes";
const std::string kTagOrDigest = "a tag or digest does not belong here; tags go in 'tag'";

TEST(ImageReferenceTest, RepositoryPaths) {
  expectAll(repositoryPathProblem, "path",
            {
                {"nginx", ""},
                {"prom/node-exporter", ""},
                {"a.b_c__d---e/0", ""},
                {"registry.example.com/nginx", ""},  // only a path here: dots join letters
                {std::string(255, 'a'), ""},
                {"Nginx", "uppercase letter 'N'"},
                {"nginx:1.27", kTagOrDigest},
                {"nginx@sha256", kTagOrDigest},
                {"localhost:5000/nginx", kTagOrDigest},  // no host in a name
                {"my image", "character ' ' is not allowed"},
                {"caf\u00e9", "character '\\xc3' is not allowed"},
                {"/nginx", "empty path component"},
                {"a//b", "empty path component"},
                {"a/", "empty path component"},
                {"-a", "path component '-a'" + kBadlyJoined},
                {"a.", "path component 'a.'" + kBadlyJoined},
                {"lib/a..b", "path component 'a..b'" + kBadlyJoined},
                {"a___b", "path component 'a___b'" + kBadlyJoined},
                {"a._b", "path component 'a._b'" + kBadlyJoined},
                {std::string(256, 'a'), "longer than 255 characters"},
            });
}

TEST(ImageReferenceTest, RepositoryNamesWithARegistry) {
  expectAll(repositoryNameProblem, "name",
            {
                {"alpine", ""},
                {"docker.io/library/alpine", ""},
                {"registry.example.com:5000/a/b", ""},
                {"localhost/x", ""},
                {"[::1]:5000/x", ""},
                {"Registry.Example.com/x", ""},  // a host may have capitals
                {"reg.example.com", ""},         // without a path, a repository of that name
                {"Alpine", "uppercase letter 'A'"},
                {"docker.io/Library/alpine", "uppercase letter 'L'"},
                {"alpine:3.20", kTagOrDigest},
                {"docker.io/library/alpine:3.20", kTagOrDigest},
                {"alpine@sha256:0123", kTagOrDigest},
                {"https://docker.io/library/alpine", "'https://' does not belong in a reference"},
                {"reg_x.com/x", "registry 'reg_x.com' is not a host name or address"},
                {"-reg.com/x", "registry '-reg.com' is not a host name or address"},
                {"[::1/x", "registry '[::1' is not a host name or address"},
                {"reg.example.com:port/x", "port 'port' is not a number"},
                {"reg.example.com:/x", "port '' is not a number"},
                {"reg.example.com/", "empty path component"},
                {"reg.example.com/" + std::string(240, 'a'), "longer than 255 characters"},
            });
}

TEST(ImageReferenceTest, RegistryPrefixes) {
  expectAll(
      repositoryPrefixProblem, "prefix",
      {
          {"registry.example.com/mirror", ""},
          {"localhost:5000", ""},
          {"ghcr.io", ""},
          {"[::1]", ""},
          {"myorg", ""},
          {"myorg/team", ""},
          {"https://registry.example.com/mirror", "'https://' does not belong in a reference"},
          {"registry.example.com/Mirror", "uppercase letter 'M'"},
          {"registry.example.com/mirror/", "empty path component"},
          {"reg.example.com:5000:1", "port '5000:1' is not a number"},
          {"my org", "character ' ' is not allowed"},
      });
}

TEST(ImageReferenceTest, Tags) {
  expectAll(tagProblem, "tag",
            {
                {"1.27", ""},
                {"latest", ""},
                {"_x", ""},
                {"v1.2.3-rc.1_B", ""},
                {std::string(128, 't'), ""},
                {".hidden", "starts with '.', not a letter, digit or '_'"},
                {"-rc", "starts with '-', not a letter, digit or '_'"},
                {"a/b", "character '/' is not allowed"},
                {"1.27 ", "character ' ' is not allowed"},
                {"t\nline", "character '\\n' is not allowed"},
                {std::string(129, 't'), "longer than 128 characters"},
            });
}

}  // namespace
}  // namespace republish
