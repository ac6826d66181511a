#include "state/state_file.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "test_support/files.h"
#include "test_support/scoped_temp_dir.h"

namespace republish {
namespace {

using test_support::readFile;
using test_support::ScopedTempDir;
using test_support::writeFile;

std::string digest(char c) {
  return "sha256:" + std::string(64, c);
}

StateEntry entry(const std::string& reference, char source, char pushed) {
  return StateEntry{reference, "src", "linux/amd64", digest(source), digest(pushed)};
}

std::string line(const StateEntry& entry) {
  return encodeStateEntry(entry) + "\n";
}

class StateFileTest : public ::testing::Test {
 protected:
  // Opens the file, keeping the unreadable lines' messages.
  Result<StateFile> open() {
    unreadable_.clear();
    return StateFile::open(path_,
                           [this](const std::string& message) { unreadable_.push_back(message); });
  }

  ScopedTempDir dir_;
  std::string path_ = dir_.path() + "/republish.state";
  std::vector<std::string> unreadable_;
};

TEST_F(StateFileTest, ANewFileStartsWithItsFormatAndKeepsEveryEntryAppended) {
  {
    StateFile state = open().value();
    EXPECT_EQ(readFile(path_), "republish-state 1\n");
    EXPECT_EQ(state.find("reg/a:1"), nullptr);
    ASSERT_TRUE(state.append(entry("reg/a:1", 'a', 'b')));
    ASSERT_TRUE(state.append(entry("reg/b:1", 'a', 'b')));
    ASSERT_TRUE(state.append(entry("reg/a:1", 'c', 'd')));
    EXPECT_EQ(*state.find("reg/a:1"), entry("reg/a:1", 'c', 'd'));
  }
  // Appended as they came: a run killed now leaves every entry.
  EXPECT_EQ(readFile(path_), "republish-state 1\n" + line(entry("reg/a:1", 'a', 'b')) +
                                 line(entry("reg/b:1", 'a', 'b')) +
                                 line(entry("reg/a:1", 'c', 'd')));
  // The latest entry of a reference wins.
  StateFile state = open().value();
  EXPECT_TRUE(unreadable_.empty());
  EXPECT_EQ(*state.find("reg/a:1"), entry("reg/a:1", 'c', 'd'));
  EXPECT_EQ(*state.find("reg/b:1"), entry("reg/b:1", 'a', 'b'));
}

TEST_F(StateFileTest, CompactingLeavesTheLatestEntriesTheModeAndNoTemporaryFile) {
  writeFile(path_, "republish-state 1\n" + line(entry("reg/b:1", 'a', 'b')) +
                       line(entry("reg/a:1", 'a', 'b')) + line(entry("reg/b:1", 'c', 'd')));
  ASSERT_EQ(chmod(path_.c_str(), 0640), 0);
  StateFile state = open().value();
  ASSERT_TRUE(state.append(entry("reg/c:1", 'e', 'f')));
  ASSERT_TRUE(state.compact());
  EXPECT_EQ(readFile(path_), "republish-state 1\n" + line(entry("reg/a:1", 'a', 'b')) +
                                 line(entry("reg/b:1", 'c', 'd')) +
                                 line(entry("reg/c:1", 'e', 'f')));
  struct stat status;
  ASSERT_EQ(stat(path_.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0640u);
  DIR* dir = opendir(dir_.path().c_str());
  int files = 0;
  while (dirent* found = readdir(dir)) files += found->d_name[0] != '.';
  closedir(dir);
  EXPECT_EQ(files, 1);
}

TEST_F(StateFileTest, UnreadableLinesAreNamedAndPassedOver) {
  writeFile(path_, "republish-state 1\n" + line(entry("reg/a:1", 'a', 'b')) + "garbage\n" +
                       line(entry("reg/b:1", 'a', 'b')) + "reg/c:1 src");
  StateFile state = open().value();
  EXPECT_EQ(unreadable_,
            (std::vector<std::string>{
                "Error reading state file " + path_ + " line 3: 5 fields expected, 1 found",
                "Error reading state file " + path_ + " line 5: cut short"}));
  EXPECT_NE(state.find("reg/a:1"), nullptr);
  EXPECT_NE(state.find("reg/b:1"), nullptr);
  // The next entry starts on a line of its own, and the cut line stays unreadable alone.
  ASSERT_TRUE(state.append(entry("reg/c:1", 'a', 'b')));
  StateFile reread = open().value();
  EXPECT_EQ(unreadable_.size(), 2u);
  EXPECT_EQ(*reread.find("reg/c:1"), entry("reg/c:1", 'a', 'b'));
}

TEST_F(StateFileTest, AFileOfAnotherFormatIsNotReadAtAll) {
  writeFile(path_, "republish-state 2\n" + line(entry("reg/a:1", 'a', 'b')));
  StateFile state = open().value();
  EXPECT_EQ(unreadable_, (std::vector<std::string>{"Error reading state file " + path_ +
                                                   " line 1: \"republish-state 1\" expected"}));
  EXPECT_EQ(state.find("reg/a:1"), nullptr);
}

TEST_F(StateFileTest, WhatCannotBeOpenedSaysWhy) {
  ASSERT_EQ(mkdir(path_.c_str(), 0755), 0);
  EXPECT_EQ(open().error().text, "open " + path_ + ": is a directory");
  ASSERT_EQ(mkfifo((dir_.path() + "/fifo").c_str(), 0644), 0);
  path_ = dir_.path() + "/fifo";
  EXPECT_EQ(open().error().text, "open " + path_ + ": not a regular file");
  path_ = dir_.path() + "/missing/republish.state";
  EXPECT_EQ(open().error().text, "open " + path_ + ": no such file or directory");
}

}  // namespace
}  // namespace republish
