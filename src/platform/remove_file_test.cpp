#include "platform/remove_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

#include <fstream>

#include "test_support/scoped_temp_dir.h"

namespace republish {
namespace {

using test_support::ScopedTempDir;

TEST(RemovalErrno, TheDirectoryAttemptSpeaksUnlessItOnlySaysNotADirectory) {
  struct Case {
    int unlinkErrno;
    int rmdirErrno;
    int reported;
  } cases[] = {
      {ENOENT, ENOENT, ENOENT},        // nothing there
      {EISDIR, ENOTEMPTY, ENOTEMPTY},  // a directory with something in it
      {EACCES, ENOTDIR, EACCES},       // a file that may not be removed
      {EROFS, ENOTDIR, EROFS},
      {ENOTDIR, ENOTDIR, ENOTDIR},  // a file used as a directory in the path
      {EPERM, EBUSY, EBUSY},        // a mount point
  };
  for (const Case& c : cases)
    EXPECT_EQ(removalErrno(c.unlinkErrno, c.rmdirErrno), c.reported)
        << c.unlinkErrno << " " << c.rmdirErrno;
}

TEST(RemovePath, RemovesAFileOrAnEmptyDirectory) {
  ScopedTempDir dir(/*enter=*/true);
  std::ofstream("Dockerfile.a:1") << "FROM a:1\n";
  ASSERT_EQ(mkdir("Dockerfile.b:1", 0755), 0);

  for (const char* path : {"Dockerfile.a:1", "Dockerfile.b:1"}) {
    Status removed = removePath(path);
    EXPECT_TRUE(removed.ok()) << path << ": " << removed.error().text;
    EXPECT_NE(access(path, F_OK), 0) << path;
  }
}

TEST(RemovePath, FailuresNameThePath) {
  ScopedTempDir dir(/*enter=*/true);
  ASSERT_EQ(mkdir("Dockerfile.full:1", 0755), 0);
  std::ofstream("Dockerfile.full:1/inside") << "x";
  std::ofstream("file") << "x";
  struct Case {
    const char* path;
    const char* text;
  } cases[] = {
      {"Dockerfile.gone:1", "remove Dockerfile.gone:1: no such file or directory"},
      {"Dockerfile.full:1", "remove Dockerfile.full:1: directory not empty"},
      {"file/below", "remove file/below: not a directory"},
  };
  for (const Case& c : cases) {
    Status removed = removePath(c.path);
    ASSERT_FALSE(removed.ok()) << c.path;
    EXPECT_EQ(removed.error().text, c.text);
  }
  EXPECT_EQ(access("Dockerfile.full:1/inside", F_OK), 0);
}

TEST(RemoveIfPresent, NothingThereIsNoFailureAndAnyOtherFailureIsOne) {
  ScopedTempDir dir(/*enter=*/true);
  std::ofstream("Dockerfile.a:1") << "FROM a:1\n";
  ASSERT_EQ(mkdir("Dockerfile.full:1", 0755), 0);
  std::ofstream("Dockerfile.full:1/inside") << "x";
  std::ofstream("file") << "x";

  EXPECT_TRUE(removeIfPresent("Dockerfile.a:1").ok());
  EXPECT_NE(access("Dockerfile.a:1", F_OK), 0);
  EXPECT_TRUE(removeIfPresent("Dockerfile.gone:1").ok());
  EXPECT_TRUE(removeIfPresent("missing/Dockerfile.gone:1").ok());
  struct Case {
    const char* path;
    const char* text;
  } cases[] = {
      {"Dockerfile.full:1", "remove Dockerfile.full:1: directory not empty"},
      {"file/below", "remove file/below: not a directory"},
  };
  for (const Case& c : cases) {
    Status removed = removeIfPresent(c.path);
    ASSERT_FALSE(removed.ok()) << c.path;
    EXPECT_EQ(removed.error().text, c.text);
  }
}

}  // namespace
}  // namespace republish
