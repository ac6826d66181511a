#include "platform/file_replacement.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <string>

#include "test_support/directory_tree.h"
#include "test_support/files.h"
#include "test_support/scoped_temp_dir.h"

namespace republish {
namespace {

using test_support::readFile;
using test_support::ScopedTempDir;
using test_support::writeFile;

mode_t modeOf(const std::string& path) {
  struct stat status {};
  EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
  return status.st_mode & 07777;
}

void replace(const std::string& path, const std::string& content) {
  Result<FileReplacement> started = FileReplacement::start(path);
  ASSERT_TRUE(started) << started.error().text;
  FileReplacement replacement = std::move(started).value();
  ASSERT_TRUE(replacement.append(content));
  Status committed = replacement.commit();
  ASSERT_TRUE(committed) << committed.error().text;
}

TEST(FileReplacement, PutsTheWholeContentInPlaceKeepingAModeAndLeavingNoTemporary) {
  ScopedTempDir dir(/*enter=*/true);
  mode_t mask = ::umask(022);
  // Longer than the buffer, so that it takes several writes.
  std::string longContent(200 * 1024, 'x');
  replace("new", longContent);
  EXPECT_EQ(readFile("new"), longContent);
  EXPECT_EQ(modeOf("new"), 0644u);  // as `>` would make it

  writeFile("old", "previous\n");
  ASSERT_EQ(::chmod("old", 0600), 0);
  replace("old", "next\n");
  EXPECT_EQ(readFile("old"), "next\n");
  EXPECT_EQ(modeOf("old"), 0600u);
  ::umask(mask);
  EXPECT_EQ(test_support::treeEntries("."), (std::set<std::string>{"new", "old"}));
}

TEST(FileReplacement, OneNotCommittedLeavesTheFileAsItWas) {
  ScopedTempDir dir(/*enter=*/true);
  writeFile("report", "previous\n");
  {
    Result<FileReplacement> started = FileReplacement::start("report");
    ASSERT_TRUE(started);
    ASSERT_TRUE(started.value().append("half of a"));
    // Gone before the commit, as in a run that is killed or fails on the way.
  }
  EXPECT_EQ(readFile("report"), "previous\n");
  EXPECT_EQ(test_support::treeEntries("."), std::set<std::string>{"report"});
}

TEST(FileReplacement, ReplacesTheFileALinkNamesAndKeepsTheLink) {
  ScopedTempDir dir(/*enter=*/true);
  ASSERT_EQ(::mkdir("reports", 0755), 0);
  writeFile("reports/last", "previous\n");
  ASSERT_EQ(::symlink("reports/last", "latest"), 0);
  replace("latest", "next\n");
  char target[64] = {};
  ASSERT_GT(::readlink("latest", target, sizeof target - 1), 0);
  EXPECT_STREQ(target, "reports/last");
  EXPECT_EQ(readFile("reports/last"), "next\n");
}

TEST(FileReplacement, RefusesWhatIsNoRegularFileAndAMissingDirectory) {
  ScopedTempDir dir(/*enter=*/true);
  ASSERT_EQ(::mkdir("directory", 0755), 0);
  ASSERT_EQ(::mkfifo("fifo", 0644), 0);
  struct Case {
    std::string path;
    std::string error;
  } cases[] = {
      {"directory", "directory: not a regular file"},
      {"fifo", "fifo: not a regular file"},
      // Renaming over a device would replace it for everyone on the machine.
      {"/dev/null", "/dev/null: not a regular file"},
      {"missing/report", "write missing/report: no such file or directory"},
  };
  for (const Case& each : cases) {
    Result<FileReplacement> started = FileReplacement::start(each.path);
    ASSERT_FALSE(started) << each.path;
    EXPECT_EQ(started.error().text, each.error);
  }
  EXPECT_EQ(test_support::treeEntries("."), (std::set<std::string>{"directory/", "fifo"}));
}

}  // namespace
}  // namespace republish
