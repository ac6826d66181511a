#include "state/rewrite_temporary.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "test_support/files.h"
#include "test_support/scoped_temp_dir.h"

namespace republish {
namespace {

using test_support::exists;
using test_support::ScopedTempDir;

TEST(RewriteTemporary, OnlyTheNamesMkstempMakesFromTheTemplateAreTemporaries) {
  struct Case {
    const char* candidate;
    bool temporary;
  } cases[] = {
      {"republish.state.republish-rewrite-aZ09xy", true},
      {"republish.state", false},                            // the file itself
      {"republish.state.republish-rewrite-aZ09x", false},    // five in place of the X's
      {"republish.state.republish-rewrite-aZ09xyz", false},  // seven
      {"republish.state.republish-rewrite-aZ09x.", false},   // not a letter or digit
      {"other.state.republish-rewrite-aZ09xy", false},       // another file's
      {"republish.state.rewrite-aZ09xy", false},
      {"republish.state.aZ09xy", false},  // the template of earlier versions, a user's name now
  };
  for (const Case& c : cases)
    EXPECT_EQ(isRewriteTemporary("republish.state", c.candidate), c.temporary) << c.candidate;

  std::string made = rewriteTemplate("cache/republish.state");
  ASSERT_EQ(made, "cache/republish.state.republish-rewrite-XXXXXX");
  ScopedTempDir dir(/*enter=*/true);
  ASSERT_EQ(mkdir("cache", 0755), 0);
  int fd = mkstemp(made.data());
  ASSERT_GE(fd, 0);
  close(fd);
  EXPECT_TRUE(isRewriteTemporary("republish.state", made.substr(made.rfind('/') + 1))) << made;
}

TEST(RewriteTemporary, StaleOnesAreRemovedAndNothingElse) {
  ScopedTempDir dir(/*enter=*/true);
  ASSERT_EQ(mkdir("cache", 0755), 0);
  const char* removed[] = {"cache/s.republish-rewrite-abc123", "cache/s.republish-rewrite-ZZZZZZ"};
  const char* kept[] = {"cache/s", "cache/s.abc123", "cache/t.republish-rewrite-abc123",
                        "cache/s.republish-rewrite-abc12"};
  for (const char* path : removed) test_support::writeFile(path, "x");
  for (const char* path : kept) test_support::writeFile(path, "x");
  // A directory or a link of such a name is no rewrite's.
  ASSERT_EQ(mkdir("cache/s.republish-rewrite-dir123", 0755), 0);
  ASSERT_EQ(symlink("s", "cache/s.republish-rewrite-lnk123"), 0);

  removeStaleRewriteTemporaries("cache/s");
  for (const char* path : removed) EXPECT_FALSE(exists(path)) << path;
  for (const char* path : kept) EXPECT_TRUE(exists(path)) << path;
  EXPECT_TRUE(exists("cache/s.republish-rewrite-dir123"));
  EXPECT_TRUE(exists("cache/s.republish-rewrite-lnk123"));

  // A state file in the working directory itself.
  test_support::writeFile("s.republish-rewrite-abc123", "x");
  removeStaleRewriteTemporaries("s");
  EXPECT_FALSE(exists("s.republish-rewrite-abc123"));
}

}  // namespace
}  // namespace republish
