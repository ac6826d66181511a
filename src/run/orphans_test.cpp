#include "run/orphans.h"

#include <gtest/gtest.h>

#include "fakes/list_fixture.h"

namespace republish {
namespace {

using list_fixture::image;
using list_fixture::list;
using list_fixture::tag;
using Lines = std::vector<std::string>;

// An entry of `reference`; only the reference matters here.
StateEntry published(const std::string& reference) {
  return StateEntry{reference, "src", "linux/amd64", "sha256:" + std::string(64, '1'),
                    "sha256:" + std::string(64, '2')};
}

TEST(Orphans, ThePublishedReferencesNoTagOfTheListPublishesEachOnceInFileOrder) {
  // The list now: reg/app:1 and reg/lib:2.
  const Config now = list("reg", {image("app", "src", {tag("1")}), image("lib", "", {tag("2")})});
  struct Case {
    const char* what;
    Config list;
    std::vector<StateEntry> entries;
    Lines orphans;
  } cases[] = {
      {"nothing orphaned", now, {published("reg/lib:2"), published("reg/app:1")}, {}},
      {"a removed tag",
       now,
       {published("reg/app:1"), published("reg/app:0"), published("reg/lib:2")},
       {"reg/app:0"}},
      {"a removed image, its entries listed once, in the order of their first",
       now,
       {published("reg/old:b"), published("reg/app:1"), published("reg/old:a"),
        published("reg/old:b")},
       {"reg/old:b", "reg/old:a"}},
      {"a changed target orphans everything published under the old one",
       list("mirror", {image("app", "src", {tag("1")}), image("lib", "", {tag("2")})}),
       {published("reg/app:1"), published("reg/lib:2")},
       {"reg/app:1", "reg/lib:2"}},
      {"an image without tags publishes nothing",
       list("reg", {image("app", "src", {})}),
       {published("reg/app:1")},
       {"reg/app:1"}},
      {"an empty state", now, {}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(orphanedReferences(c.list, c.entries), c.orphans) << c.what;
}

}  // namespace
}  // namespace republish
