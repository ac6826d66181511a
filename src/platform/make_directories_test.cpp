#include "platform/make_directories.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "test_support/files.h"
#include "test_support/scoped_temp_dir.h"

namespace republish {
namespace {

using test_support::ScopedTempDir;

bool isDirectory(const std::string& path, mode_t* mode = nullptr) {
  struct stat status;
  if (stat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) return false;
  if (mode) *mode = status.st_mode & 07777;
  return true;
}

TEST(MakeParentDirectories, MakesEveryMissingDirectoryOfTheFileAndNothingElse) {
  ScopedTempDir dir(/*enter=*/true);
  mode_t previous = umask(022);
  struct Case {
    std::string file;
    const char* madeDirectory;  // nullptr: none is made
  } cases[] = {
      {"a/b/c/file", "a/b/c"},
      {"a/b/d//file", "a/b/d"},           // beside one that exists; doubled slashes
      {"e/../f/file", "f"},               // ".." after a directory that it makes first
      {"file", nullptr},                  // no directory part
      {"a/file", "a"},                    // there already
      {dir.path() + "/g/h/file", "g/h"},  // an absolute path
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(makeParentDirectories(c.file, 0755)) << c.file;
    if (c.madeDirectory) {
      mode_t mode = 0;
      EXPECT_TRUE(isDirectory(c.madeDirectory, &mode)) << c.file;
      EXPECT_EQ(mode, 0755u) << c.file;
    }
    EXPECT_FALSE(test_support::exists(c.file)) << c.file;
  }
  umask(previous);
}

TEST(MakeParentDirectories, NamesTheDirectoryThatCouldNotBeMade) {
  ScopedTempDir dir(/*enter=*/true);
  test_support::writeFile("plain", "");
  EXPECT_EQ(makeParentDirectories("plain/sub/file", 0755).error().text,
            "mkdir plain/sub: not a directory");
}

}  // namespace
}  // namespace republish
