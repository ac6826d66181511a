#include "platform/follow_links.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "test_support/files.h"
#include "test_support/scoped_temp_dir.h"

namespace republish {
namespace {

using test_support::ScopedTempDir;

TEST(FollowLinks, LeadsThroughEachLinkToAPathThatIsNone) {
  ScopedTempDir dir(/*enter=*/true);
  ASSERT_EQ(mkdir("cache", 0755), 0);
  ASSERT_EQ(mkdir("cache/deeper", 0755), 0);
  test_support::writeFile("cache/deeper/real", "");
  ASSERT_EQ(symlink("deeper/real", "cache/relative"), 0);  // relative to its own directory
  ASSERT_EQ(symlink("cache/relative", "chained"), 0);
  ASSERT_EQ(symlink((dir.path() + "/cache/deeper/real").c_str(), "absolute"), 0);
  ASSERT_EQ(symlink("cache/missing/state", "dangling"), 0);
  ASSERT_EQ(symlink("loop", "loop"), 0);
  struct Case {
    std::string path;
    std::string leadsTo;
  } cases[] = {
      {"cache/deeper/real", "cache/deeper/real"},  // no link
      {"nothing", "nothing"},                      // nothing there
      {"cache/relative", "cache/deeper/real"},
      {"chained", "cache/deeper/real"},
      {"./chained", "./cache/deeper/real"},
      {"absolute", dir.path() + "/cache/deeper/real"},
      {"dangling", "cache/missing/state"},
  };
  for (const Case& c : cases) EXPECT_EQ(followLinks(c.path).value(), c.leadsTo) << c.path;
  EXPECT_EQ(followLinks("loop").error().text, "open loop: too many levels of symbolic links");
}

}  // namespace
}  // namespace republish
