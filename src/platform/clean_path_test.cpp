#include "platform/clean_path.h"

#include <gtest/gtest.h>

namespace republish {
namespace {

TEST(CleanPath, LexicalRules) {
  struct Case {
    const char* path;
    const char* clean;
  } cases[] = {
      // Already clean.
      {"abc", "abc"},
      {"abc/def", "abc/def"},
      {"..", ".."},
      {"../..", "../.."},
      {"../../abc", "../../abc"},
      {"/abc", "/abc"},
      {"/", "/"},
      // Empty is the current directory.
      {"", "."},
      // A trailing "/" goes, except at the root.
      {"abc/", "abc"},
      {"abc/def/", "abc/def"},
      {"///", "/"},
      // Runs of "/" collapse.
      {"abc//def//ghi", "abc/def/ghi"},
      {"//abc", "/abc"},
      {"abc//", "abc"},
      // "." elements are dropped.
      {"abc/./def", "abc/def"},
      {"/./abc/def", "/abc/def"},
      {"abc/.", "abc"},
      {"./", "."},
      {"./abc", "abc"},
      // ".." removes the element before it.
      {"abc/def/ghi/../jkl", "abc/def/jkl"},
      {"abc/def/../ghi/../jkl", "abc/jkl"},
      {"abc/def/..", "abc"},
      {"abc/def/../..", "."},
      {"/abc/def/../..", "/"},
      {"abc/def/../../..", ".."},
      {"/abc/def/../../..", "/"},
      {"abc/def/../../../ghi/jkl/../../../mno", "../../mno"},
      {"../abc/..", ".."},
      {"/../abc", "/abc"},
      // Only exact "." and ".." are special.
      {"abc/...", "abc/..."},
      {"abc/..def", "abc/..def"},
      {".abc/.", ".abc"},
      {"abc/def./..", "abc"},
      // Combinations.
      {"abc/./../def", "def"},
      {"abc//./../def", "def"},
      {"abc/../../././../def", "../../def"},
  };
  for (const Case& c : cases) EXPECT_EQ(cleanPath(c.path), c.clean) << "path: " << c.path;
}

TEST(CleanPath, CleanPathsStayAsTheyAre) {
  for (const char* path : {"a", "/a/b", "../x", "Dockerfile.a:b", "."})
    EXPECT_EQ(cleanPath(cleanPath(path)), cleanPath(path)) << path;
}

}  // namespace
}  // namespace republish
