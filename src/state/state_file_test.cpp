#include "state/state_file.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

#include "test_support/file_size_limit.h"
#include "test_support/files.h"
#include "test_support/lock_waiters.h"
#include "test_support/scoped_temp_dir.h"

namespace republish {
namespace {

using test_support::readFile;
using test_support::withFileSizeLimit;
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

// The names in `directory`, sorted.
std::vector<std::string> entriesOf(const std::string& directory) {
  std::vector<std::string> names;
  DIR* dir = opendir(directory.c_str());
  while (dirent* found = dir ? readdir(dir) : nullptr)
    if (found->d_name[0] != '.') names.push_back(found->d_name);
  if (dir) closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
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
  EXPECT_EQ(entriesOf(dir_.path()), std::vector<std::string>{"republish.state"});
}

TEST_F(StateFileTest, UnreadableLinesAreNamedAndPassedOver) {
  writeFile(path_, "republish-state 1\n" + line(entry("reg/a:1", 'a', 'b')) + "garbage\n" +
                       line(entry("reg/b:1", 'a', 'b')) + "reg/c:1 src");
  {
    StateFile state = open().value();
    EXPECT_EQ(unreadable_,
              (std::vector<std::string>{
                  "Error reading state file " + path_ + " line 3: 5 fields expected, 1 found",
                  "Error reading state file " + path_ + " line 5: cut short"}));
    EXPECT_NE(state.find("reg/a:1"), nullptr);
    EXPECT_NE(state.find("reg/b:1"), nullptr);
    // The next entry starts on a line of its own, and the cut line stays unreadable alone.
    ASSERT_TRUE(state.append(entry("reg/c:1", 'a', 'b')));
  }  // the run ends, and its lock goes
  StateFile reread = open().value();
  EXPECT_EQ(unreadable_.size(), 2u);
  EXPECT_EQ(*reread.find("reg/c:1"), entry("reg/c:1", 'a', 'b'));
}

TEST_F(StateFileTest, AFileThatIsNoStateFileIsNeitherReadNorWritten) {
  const std::string entries = line(entry("reg/a:1", 'a', 'b'));
  const std::string cases[] = {
      "republish-state 2\n" + entries,               // a newer version's
      "republish-state 1\r\n" + entries,             // saved with CRLF line ends
      "target: reg\nimages:\n  - name: a\n",         // the image list
      "Process started at: 2026-01-01T00:00:00Z\n",  // a log
      "republish-stat",                              // too short to be the format line
      "\n",
  };
  for (const std::string& content : cases) {
    writeFile(path_, content);
    EXPECT_EQ(open().error().text, path_ + ": not a republish state file") << content;
    EXPECT_EQ(readFile(path_), content);
  }
  // The format line alone, its line feed cut short, is a file of ours.
  writeFile(path_, "republish-state 1");
  StateFile state = open().value();
  EXPECT_EQ(unreadable_,
            (std::vector<std::string>{"Error reading state file " + path_ + " line 1: cut short"}));
  ASSERT_TRUE(state.append(entry("reg/a:1", 'a', 'b')));
  EXPECT_EQ(readFile(path_), "republish-state 1\n" + entries);
}

TEST_F(StateFileTest, WhatCannotBeOpenedSaysWhy) {
  ASSERT_EQ(mkdir(path_.c_str(), 0755), 0);
  EXPECT_EQ(open().error().text, "open " + path_ + ": is a directory");
  ASSERT_EQ(mkfifo((dir_.path() + "/fifo").c_str(), 0644), 0);
  path_ = dir_.path() + "/fifo";
  EXPECT_EQ(open().error().text, "open " + path_ + ": not a regular file");
  writeFile(dir_.path() + "/plain", "");
  path_ = dir_.path() + "/plain/republish.state";
  EXPECT_EQ(open().error().text, "open " + path_ + ": not a directory");
}

// The reader that only looks sees what a run reads, in file order, says what a run says, and
// leaves everything as it was.
TEST_F(StateFileTest, ReadingOnlyGivesEveryEntryInOrderAndTheRunsWords) {
  std::vector<std::string> unreadable;
  auto read = [&](const std::string& path) {
    unreadable.clear();
    return readStateEntries(path, [&](const std::string& m) { unreadable.push_back(m); });
  };
  // Missing, its directory too: nothing, and nothing made.
  EXPECT_EQ(read(path_).value(), std::vector<StateEntry>{});
  EXPECT_EQ(read(dir_.path() + "/not/here").value(), std::vector<StateEntry>{});
  EXPECT_EQ(entriesOf(dir_.path()), std::vector<std::string>{});

  const std::string content = "republish-state 1\n" + line(entry("reg/b:1", 'a', 'b')) +
                              "garbage\n" + line(entry("reg/a:1", 'a', 'b')) +
                              line(entry("reg/b:1", 'c', 'd')) + "reg/c:1 src";
  writeFile(path_, content);
  ASSERT_EQ(chmod(path_.c_str(), 0400), 0);
  EXPECT_EQ(read(path_).value(),
            (std::vector<StateEntry>{entry("reg/b:1", 'a', 'b'), entry("reg/a:1", 'a', 'b'),
                                     entry("reg/b:1", 'c', 'd')}));
  std::vector<std::string> fromRead = unreadable;
  ASSERT_EQ(chmod(path_.c_str(), 0600), 0);
  ASSERT_TRUE(open());
  EXPECT_EQ(fromRead, unreadable_);
  EXPECT_EQ(fromRead.size(), 2u);

  // What cannot be used is said as a run says it, and left alone.
  const std::string other = dir_.path() + "/other";
  writeFile(other, "republish-state 2\n");
  EXPECT_EQ(read(other).error().text, other + ": not a republish state file");
  EXPECT_EQ(readFile(other), "republish-state 2\n");
  const std::string directory = dir_.path() + "/directory";
  ASSERT_EQ(mkdir(directory.c_str(), 0755), 0);
  EXPECT_EQ(read(directory).error().text, "open " + directory + ": is a directory");
  const std::string fifo = dir_.path() + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  EXPECT_EQ(read(fifo).error().text, "open " + fifo + ": not a regular file");
}

TEST_F(StateFileTest, MissingDirectoriesAreMade) {
  mode_t previous = umask(027);
  path_ = dir_.path() + "/cache/deeper/republish.state";
  StateFile state = open().value();
  umask(previous);
  EXPECT_EQ(readFile(path_), "republish-state 1\n");
  for (const char* made : {"/cache", "/cache/deeper"}) {
    struct stat status;
    ASSERT_EQ(stat((dir_.path() + made).c_str(), &status), 0) << made;
    EXPECT_EQ(status.st_mode & 07777, 0750u) << made;  // 0755 before the umask
  }
}

// A state file linked into a cache, the cache's directory not made yet: the link is followed
// for the reading, the appending and the rewrite, and stays a link.
TEST_F(StateFileTest, ALinkStaysALinkAndItsFileIsTheOneRewritten) {
  ASSERT_EQ(symlink("cache/real.state", path_.c_str()), 0);
  const std::string real = dir_.path() + "/cache/real.state";
  {
    StateFile state = open().value();
    ASSERT_TRUE(state.append(entry("reg/a:1", 'a', 'b')));
    ASSERT_TRUE(state.append(entry("reg/a:1", 'c', 'd')));
    ASSERT_TRUE(state.compact());
  }
  struct stat status;
  ASSERT_EQ(lstat(path_.c_str(), &status), 0);
  EXPECT_TRUE(S_ISLNK(status.st_mode));
  EXPECT_EQ(readFile(real), "republish-state 1\n" + line(entry("reg/a:1", 'c', 'd')));
  EXPECT_EQ(entriesOf(dir_.path() + "/cache"), std::vector<std::string>{"real.state"});
}

// Root rewriting a file of another user's (a one-off run with sudo) gives it back to its owner
// and group; only root may, so elsewhere there is nothing to see.
TEST_F(StateFileTest, TheRewriteKeepsTheOwnerAndGroup) {
  if (geteuid() != 0) GTEST_SKIP() << "only root may give a file to another user";
  writeFile(path_, "republish-state 1\n");
  ASSERT_EQ(chown(path_.c_str(), 4321, 8765), 0);
  StateFile state = open().value();
  ASSERT_TRUE(state.append(entry("reg/a:1", 'a', 'b')));
  ASSERT_TRUE(state.compact());
  struct stat status;
  ASSERT_EQ(stat(path_.c_str(), &status), 0);
  EXPECT_EQ(status.st_uid, 4321u);
  EXPECT_EQ(status.st_gid, 8765u);
}

TEST_F(StateFileTest, AnAppendCutShortLeavesTheNextEntryOnALineOfItsOwn) {
  {
    StateFile state = open().value();
    const std::string start = readFile(path_);
    ASSERT_TRUE(withFileSizeLimit(start.size() + 10, [&] {
      EXPECT_EQ(state.append(entry("reg/a:1", 'a', 'b')).error().text,
                "write " + path_ + ": file too large");
    }));
    ASSERT_TRUE(state.append(entry("reg/b:1", 'a', 'b')));
    EXPECT_EQ(readFile(path_), start + line(entry("reg/a:1", 'a', 'b')).substr(0, 10) + "\n" +
                                   line(entry("reg/b:1", 'a', 'b')));
  }
  StateFile reread = open().value();
  EXPECT_EQ(unreadable_, (std::vector<std::string>{"Error reading state file " + path_ +
                                                   " line 2: 5 fields expected, 2 found"}));
  EXPECT_NE(reread.find("reg/b:1"), nullptr);
}

TEST_F(StateFileTest, ARewriteThatFailsNamesTheStateFileAndLeavesItAndNoTemporary) {
  StateFile state = open().value();
  ASSERT_TRUE(state.append(entry("reg/a:1", 'a', 'b')));
  const std::string before = readFile(path_);
  ASSERT_TRUE(withFileSizeLimit(before.size() - 1, [&] {
    EXPECT_EQ(state.compact().error().text, "write " + path_ + ": file too large");
  }));
  EXPECT_EQ(readFile(path_), before);
  EXPECT_EQ(entriesOf(dir_.path()), std::vector<std::string>{"republish.state"});
}

TEST_F(StateFileTest, TheTemporariesOfARewriteKilledHalfWayGoWithTheNextOpening) {
  writeFile(path_, "republish-state 1\n");
  writeFile(path_ + ".republish-rewrite-Ab12Cd", "republish-state 1\n");
  writeFile(dir_.path() + "/notes.txt", "");
  StateFile state = open().value();
  EXPECT_EQ(entriesOf(dir_.path()), (std::vector<std::string>{"notes.txt", "republish.state"}));
}

// A second run opening the state file while the first holds it waits for it; the first's
// rewrite then renames a new file over the path, and the second must use that one: whatever it
// appends is in the state file even when it is killed before its own rewrite.
TEST_F(StateFileTest, ASecondOpeningWaitsForTheRewriteAndThenUsesTheNewFile) {
  StateFile first = open().value();
  ASSERT_TRUE(first.append(entry("reg/a:1", 'a', 'b')));
  pid_t second = fork();
  ASSERT_GE(second, 0);
  if (second == 0) {
    // A run of its own, not a copy of this one: the lock belongs to the open file, which the
    // descriptors copied by fork share.
    for (int fd = 3; fd < 1024; ++fd) close(fd);
    Result<StateFile> opened = StateFile::open(path_, [](const std::string&) {});
    bool sawFirst = opened && opened.value().find("reg/a:1") != nullptr;
    bool appended = opened && opened.value().append(entry("reg/b:1", 'c', 'd'));
    _exit(sawFirst && appended ? 0 : 1);
  }
  EXPECT_TRUE(test_support::waitUntilWaitingForLock(second));
  ASSERT_TRUE(first.append(entry("reg/c:1", 'e', 'f')));
  ASSERT_TRUE(first.compact());
  int status = 0;
  ASSERT_EQ(waitpid(second, &status, 0), second);
  EXPECT_EQ(status, 0);
  StateFile reread = open().value();
  EXPECT_TRUE(unreadable_.empty());
  for (const char* reference : {"reg/a:1", "reg/b:1", "reg/c:1"})
    EXPECT_NE(reread.find(reference), nullptr) << reference;
}

// A look at the state (a dry run's) neither waits for a run holding the file nor changes it, and
// a missing file or directory is no entries, made by nobody.
TEST_F(StateFileTest, ReadingForALookChangesNothingAndWaitsForNoRun) {
  EXPECT_TRUE(readStateFile(dir_.path() + "/missing/republish.state", [](const std::string&) {
              }).value().empty());
  EXPECT_TRUE(readStateFile(path_, [](const std::string&) {}).value().empty());
  EXPECT_EQ(entriesOf(dir_.path()), std::vector<std::string>{});

  StateFile run = open().value();  // locked until the run ends
  ASSERT_TRUE(run.append(entry("reg/a:1", 'a', 'b')));
  const std::string before = readFile(path_) + "garbage\n";
  writeFile(path_, before);
  std::vector<std::string> unreadable;
  Result<StateEntries> read =
      readStateFile(path_, [&](const std::string& message) { unreadable.push_back(message); });
  ASSERT_TRUE(read);
  EXPECT_EQ(read.value(), (StateEntries{{"reg/a:1", entry("reg/a:1", 'a', 'b')}}));
  EXPECT_EQ(unreadable, (std::vector<std::string>{"Error reading state file " + path_ +
                                                  " line 3: 5 fields expected, 1 found"}));
  EXPECT_EQ(readFile(path_), before);
}

// Worded as a run's opening words them, though the file is only opened for reading.
TEST_F(StateFileTest, ReadingForALookSaysWhyNotAsAnOpeningDoes) {
  auto readError = [](const std::string& path) {
    Result<StateEntries> read = readStateFile(path, [](const std::string&) {});
    return read ? std::string("read") : read.error().text;
  };
  writeFile(dir_.path() + "/newer", "republish-state 2\n");
  ASSERT_EQ(mkdir((dir_.path() + "/directory").c_str(), 0755), 0);
  ASSERT_EQ(mkfifo((dir_.path() + "/fifo").c_str(), 0644), 0);
  writeFile(dir_.path() + "/plain", "");
  for (const char* name : {"newer", "directory", "fifo", "plain/republish.state"}) {
    path_ = dir_.path() + "/" + name;
    const std::string opened = open().error().text;
    EXPECT_EQ(readError(path_), opened) << name;
  }
  EXPECT_EQ(readFile(dir_.path() + "/newer"), "republish-state 2\n");
}

}  // namespace
}  // namespace republish
