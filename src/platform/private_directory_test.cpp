#include "platform/private_directory.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "test_support/scoped_temp_dir.h"
#include "test_support/scoped_variable.h"

namespace republish {
namespace {

using test_support::ScopedTempDir;

bool exists(const std::string& path) {
  struct stat status;
  return ::lstat(path.c_str(), &status) == 0;
}

TEST(TemporaryBases, TmpdirWhenSetThenTmp) {
  struct Case {
    const char* tmpdir;
    std::vector<std::string> bases;
  } cases[] = {
      {"", {"/tmp"}},  // as unset
      {"/var/tmp", {"/var/tmp", "/tmp"}},
      {"/tmp", {"/tmp"}},  // tried once
  };
  for (const Case& c : cases) {
    test_support::ScopedVariable tmpdir("TMPDIR", c.tmpdir);
    EXPECT_EQ(temporaryBases(), c.bases) << c.tmpdir;
  }
}

TEST(PrivateDirectory, MadeInTheFirstBaseThatCanHoldItAndRemovedWithEverythingInIt) {
  ScopedTempDir base;
  std::string path;
  {
    Result<PrivateDirectory> made = PrivateDirectory::make({base.path() + "/missing", base.path()});
    ASSERT_TRUE(made) << made.error().text;
    path = made.value().path();
    EXPECT_EQ(path.substr(0, base.path().size() + 11), base.path() + "/republish-");
    struct stat status;
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0700u);
    // What a client may leave: a file half written, a link, a directory with a file.
    std::ofstream(path + "/.tmp-build-1.json") << "{";
    ASSERT_EQ(::symlink(base.path().c_str(), (path + "/link").c_str()), 0);
    ASSERT_EQ(::mkdir((path + "/d").c_str(), 0755), 0);
    std::ofstream(path + "/d/f") << "x";
    // Moved, it is removed once, by its new owner.
    PrivateDirectory moved = std::move(made).value();
    EXPECT_TRUE(exists(path + "/d/f"));
  }
  EXPECT_FALSE(exists(path));
  // What the link led to stays.
  EXPECT_TRUE(exists(base.path()));
}

TEST(PrivateDirectory, NoBaseThatCanHoldItNamesEachTry) {
  ScopedTempDir base;
  std::ofstream(base.path() + "/file") << "x";
  Result<PrivateDirectory> made =
      PrivateDirectory::make({base.path() + "/missing", base.path() + "/file"});
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error().text, "mkdir " + base.path() +
                                   "/missing/republish-XXXXXX: no such file or directory; mkdir " +
                                   base.path() + "/file/republish-XXXXXX: not a directory");
}

}  // namespace
}  // namespace republish
