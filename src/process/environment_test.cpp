#include "process/environment.h"

#include <gtest/gtest.h>

#include <string>

namespace republish {
namespace {

std::vector<std::string> uniqueOf(std::vector<std::string> entries) {
  std::vector<char*> envp;
  for (std::string& entry : entries) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::vector<char*> unique = uniqueEnvironment(envp.data());
  EXPECT_EQ(unique.back(), nullptr);
  return {unique.begin(), unique.end() - 1};
}

TEST(UniqueEnvironment, KeepsTheFirstValueOfEachVariableInOrder) {
  using List = std::vector<std::string>;
  EXPECT_EQ(uniqueOf({}), List{});
  EXPECT_EQ(uniqueOf({"PATH=/bin", "TZ=UTC", "HOME=/root"}),
            (List{"PATH=/bin", "TZ=UTC", "HOME=/root"}));
  EXPECT_EQ(uniqueOf({"A=1", "B=2", "A=3", "B=", "C=4"}), (List{"A=1", "B=2", "C=4"}));
  // Names are compared whole: a prefix is another variable; an empty value is a value.
  EXPECT_EQ(uniqueOf({"AB=1", "A=2", "A=", "ABC=3"}), (List{"AB=1", "A=2", "ABC=3"}));
  EXPECT_EQ(uniqueOf({"X=", "X=1"}), List{"X="});
  // Only the first "=" separates: the value may hold more.
  EXPECT_EQ(uniqueOf({"OPTS=a=b", "OPTS=c"}), List{"OPTS=a=b"});
  // Malformed entries pass as they are, once.
  EXPECT_EQ(uniqueOf({"junk", "junk", "=x"}), (List{"junk", "=x"}));
}

TEST(UniqueEnvironment, PassesThePointersItWasGiven) {
  std::string a = "A=1";
  char* envp[] = {a.data(), nullptr};
  std::vector<char*> unique = uniqueEnvironment(envp);
  ASSERT_EQ(unique.size(), 2u);
  EXPECT_EQ(unique[0], a.data());
}

}  // namespace
}  // namespace republish
