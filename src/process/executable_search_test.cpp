#include "process/executable_search.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <cerrno>

#include <fstream>
#include <set>

#include "test_support/scoped_temp_dir.h"

namespace republish {
namespace {

using test_support::ScopedTempDir;

constexpr const char* kNotFound = "exec: \"docker\": executable file not found in $PATH";
constexpr const char* kRelative =
    "exec: \"docker\": cannot run executable found relative to current directory";

TEST(FindExecutable, SearchesThePathInOrder) {
  struct Case {
    const char* path;                // PATH; null when unset
    std::set<std::string> present;   // candidates the probe accepts
    const char* found;               // the path found, or the error text
    std::vector<std::string> tried;  // every candidate probed, in order
  } cases[] = {
      // Unset and empty hold no entries at all.
      {nullptr, {"docker"}, kNotFound, {}},
      {"", {"docker"}, kNotFound, {}},
      {"/usr/bin:/bin", {}, kNotFound, {"/usr/bin/docker", "/bin/docker"}},
      // The first that qualifies wins.
      {"/usr/local/bin:/usr/bin",
       {"/usr/local/bin/docker", "/usr/bin/docker"},
       "/usr/local/bin/docker",
       {"/usr/local/bin/docker"}},
      {"/opt/x:/usr/bin",
       {"/usr/bin/docker"},
       "/usr/bin/docker",
       {"/opt/x/docker", "/usr/bin/docker"}},
      // Candidates are cleaned before they are probed.
      {"/usr//bin/:/opt/../bin/.",
       {"/bin/docker"},
       "/bin/docker",
       {"/usr/bin/docker", "/bin/docker"}},
      // An empty entry, at any place, is the current directory.
      {":/usr/bin", {"docker"}, kRelative, {"docker"}},
      {"/usr/bin:", {"docker"}, kRelative, {"/usr/bin/docker", "docker"}},
      {"/usr/bin::/bin", {}, kNotFound, {"/usr/bin/docker", "docker", "/bin/docker"}},
      {":", {}, kNotFound, {"docker", "docker"}},
      // A relative find ends the search even with an absolute one after it.
      {"bin:/usr/bin", {"bin/docker", "/usr/bin/docker"}, kRelative, {"bin/docker"}},
      {"./tools/../bin:/usr/bin", {"bin/docker", "/usr/bin/docker"}, kRelative, {"bin/docker"}},
      // A relative entry that holds nothing is passed over.
      {".:/usr/bin", {"/usr/bin/docker"}, "/usr/bin/docker", {"docker", "/usr/bin/docker"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> tried;
    auto probe = [&](const std::string& candidate) {
      tried.push_back(candidate);
      return c.present.count(candidate) > 0;
    };
    Result<std::string> found = findExecutable("docker", c.path, probe);
    std::string path = c.path != nullptr ? c.path : "(unset)";
    EXPECT_EQ(found.ok() ? found.value() : found.error().text, c.found) << path;
    EXPECT_EQ(tried, c.tried) << path;
  }
}

TEST(QualifiesAsExecutable, AccessTestWithModeFallbackWhereItIsRefused) {
  auto withMode = [](mode_t mode) {
    struct stat status {};
    status.st_mode = mode;
    return status;
  };
  struct Case {
    mode_t mode;
    int accessErrno;
    bool qualifies;
  } cases[] = {
      {S_IFREG | 0755, 0, true},
      {S_IFREG | 0644, EACCES, false},
      {S_IFDIR | 0755, 0, false},  // a directory never runs
      // The access test itself refused: any execute bit will do.
      {S_IFREG | 0100, EPERM, true},
      {S_IFREG | 0001, ENOSYS, true},
      {S_IFREG | 0644, EPERM, false},
      {S_IFDIR | 0755, ENOSYS, false},
      // Other failures are final, whatever the mode says.
      {S_IFREG | 0755, EACCES, false},
      {S_IFREG | 0755, EROFS, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(qualifiesAsExecutable(withMode(c.mode), c.accessErrno), c.qualifies)
        << std::oct << c.mode << " " << c.accessErrno;
}

TEST(IsExecutableFile, OnTheFileSystem) {
  ScopedTempDir dir(/*enter=*/true);
  std::ofstream("program") << "#!/bin/sh\n";
  std::ofstream("data") << "x";
  ASSERT_EQ(chmod("program", 0755), 0);
  ASSERT_EQ(chmod("data", 0644), 0);
  ASSERT_EQ(mkdir("directory", 0755), 0);
  ASSERT_EQ(symlink("program", "link"), 0);
  ASSERT_EQ(symlink("nowhere", "dangling"), 0);

  EXPECT_TRUE(isExecutableFile("program"));
  EXPECT_TRUE(isExecutableFile("link"));  // links are followed
  EXPECT_FALSE(isExecutableFile("data"));
  EXPECT_FALSE(isExecutableFile("directory"));
  EXPECT_FALSE(isExecutableFile("dangling"));
  EXPECT_FALSE(isExecutableFile("missing"));
}

}  // namespace
}  // namespace republish
