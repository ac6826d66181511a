#include "run/dockerfile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "test_support/files.h"
#include "test_support/scoped_temp_dir.h"

namespace republish {
namespace {

using test_support::readFile;
using test_support::ScopedTempDir;

TEST(DockerfilePath, NameAndTagJoinedToTheWorkingDirectoryAndCleaned) {
  struct Case {
    const char* name;
    const char* tag;
    const char* path;
  } cases[] = {
      // Ordinary names give the bare file name, without "./".
      {"nginx", "1.27", "Dockerfile.nginx:1.27"},
      {"", "", "Dockerfile.:"},
      // A "/" in the name puts the file below a directory.
      {"library/nginx", "1.27", "Dockerfile.library/nginx:1.27"},
      {"a//b", "t", "Dockerfile.a/b:t"},
      {"a/./b/", "t", "Dockerfile.a/b/:t"},
      // "Dockerfile." before a leading "/" or "." is an ordinary element.
      {"/abs", "t", "Dockerfile./abs:t"},
      {".hidden", "t", "Dockerfile..hidden:t"},
      {"./x", "t", "Dockerfile../x:t"},
      {"..", "t", "Dockerfile...:t"},
      // A tag "<word>/.." cleans a plain name away entirely.
      {"app", "x/..", "."},
      {"app", "x/../", "."},
      // With more elements each ".." removes only the one before it.
      {"a/b", "x/..", "Dockerfile.a"},
      {"a/b", "x/../..", "."},
      {"app", "x/../..", ".."},
      {"app", "x/../../y", "../y"},
      {"a/../..", "t", "..:t"},
      {"app", "../../etc", "etc"},
      // A trailing "/" in the tag is dropped.
      {"app", "t/", "Dockerfile.app:t"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(dockerfilePath(c.name, c.tag), c.path) << c.name << " " << c.tag;
}

TEST(MissingDockerfileDirectory, NamesTheDirectoryARunWouldNeed) {
  ScopedTempDir dir(/*enter=*/true);
  ASSERT_EQ(mkdir("Dockerfile.library", 0755), 0);
  ASSERT_EQ(mkdir("Dockerfile.library/deep", 0755), 0);
  std::ofstream("Dockerfile.file") << "not a directory\n";
  struct Case {
    const char* name;
    const char* missing;  // nullptr: nothing is missing
  } cases[] = {
      {"nginx", nullptr},  // the working directory
      {"library/nginx", nullptr},
      {"library/deep/nginx", nullptr},
      {"library//deep/./nginx", nullptr},  // cleaned as a run cleans it
      {"prom/node-exporter", "Dockerfile.prom"},
      {"library/shallow/nginx", "Dockerfile.library/shallow"},
      {"file/nginx", "Dockerfile.file"},  // there, but no directory
      {"file/deeper/nginx", "Dockerfile.file/deeper"},
      {"a/../nginx", nullptr},  // cleans to a plain name
  };
  for (const Case& c : cases) {
    std::optional<std::string> missing = missingDockerfileDirectory(c.name);
    EXPECT_EQ(missing.value_or("<none>"), c.missing != nullptr ? c.missing : "<none>") << c.name;
  }
}

TEST(DockerfileContent, ExactlyOneFromLine) {
  EXPECT_EQ(dockerfileContent("docker.io/library/alpine", "3.20"),
            "FROM docker.io/library/alpine:3.20\n");
  EXPECT_EQ(dockerfileContent("", ""), "FROM :\n");
}

TEST(WriteDockerfile, CreatesTheFileWithMode0644) {
  ScopedTempDir dir(/*enter=*/true);
  mode_t previousMask = umask(0);
  Status written = writeDockerfile("Dockerfile.tools:3.20", "FROM alpine:3.20\n");
  umask(previousMask);
  ASSERT_TRUE(written.ok()) << written.error().text;
  EXPECT_EQ(readFile("Dockerfile.tools:3.20"), "FROM alpine:3.20\n");
  struct stat status;
  ASSERT_EQ(stat("Dockerfile.tools:3.20", &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0644u);
}

TEST(WriteDockerfile, TruncatesAnExistingFileAndKeepsItsMode) {
  ScopedTempDir dir(/*enter=*/true);
  {
    std::ofstream old("Dockerfile.a:b");
    old << "FROM an-older-and-much-longer-reference:with-a-tag\nRUN true\n";
  }
  ASSERT_EQ(chmod("Dockerfile.a:b", 0600), 0);
  ASSERT_TRUE(writeDockerfile("Dockerfile.a:b", "FROM a:b\n").ok());
  EXPECT_EQ(readFile("Dockerfile.a:b"), "FROM a:b\n");
  struct stat status;
  ASSERT_EQ(stat("Dockerfile.a:b", &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0600u);
}

TEST(WriteDockerfile, FailuresNameTheOperationAndThePathAsUsed) {
  ScopedTempDir dir(/*enter=*/true);
  const std::string nulPath("Dockerfile.a\0b:1", 16);
  struct Case {
    std::string path;
    std::string text;
  } cases[] = {
      // A name with "/" whose directory does not exist.
      {"Dockerfile.missing/app:1", "open Dockerfile.missing/app:1: no such file or directory"},
      // What a tag "<word>/.." leaves of the path.
      {".", "open .: is a directory"},
      // The kernel would stop at the NUL and open another file; the text keeps the whole path.
      {nulPath, "open " + nulPath + ": invalid argument"},
      // Opens, but no byte fits.
      {"/dev/full", "write /dev/full: no space left on device"},
  };
  for (const Case& c : cases) {
    Status written = writeDockerfile(c.path, "FROM from:tag\n");
    ASSERT_FALSE(written.ok()) << c.path;
    EXPECT_EQ(written.error().text, c.text);
  }
  EXPECT_NE(access("Dockerfile.a", F_OK), 0) << "the part before the NUL must not be created";
}

}  // namespace
}  // namespace republish
