#include "state/build_metadata.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "test_support/files.h"
#include "test_support/scoped_temp_dir.h"

namespace republish {
namespace {

const std::string kDigest = "sha256:" + std::string(64, 'a');
const std::string kOther = "sha256:" + std::string(64, 'b');

TEST(ReportedDigest, TheDigestKeyOfTheTopObjectWhenItHoldsAManifestDigest) {
  struct Case {
    const char* what;
    std::string text;
    std::optional<std::string> digest;
  } cases[] = {
      {"as buildx writes it",
       R"({"buildx.build.ref": "b/b/x", "containerimage.descriptor": {"digest": ")" + kOther +
           R"(", "size": 1609}, "containerimage.digest": ")" + kDigest +
           R"(", "image.name": "reg/app:1"})",
       kDigest},
      {"the last of two",
       R"({"containerimage.digest": ")" + kOther + R"(", "containerimage.digest": ")" + kDigest +
           R"("})",
       kDigest},
      {"a later value that is no string takes it back",
       R"({"containerimage.digest": ")" + kDigest + R"(", "containerimage.digest": null})",
       std::nullopt},
      {"no such key", R"({"image.name": "reg/app:1"})", std::nullopt},
      {"only deeper down", R"({"x": {"containerimage.digest": ")" + kDigest + R"("}})",
       std::nullopt},
      {"in an array", R"([{"containerimage.digest": ")" + kDigest + R"("}])", std::nullopt},
      {"not a manifest digest", R"({"containerimage.digest": "sha256:abc"})", std::nullopt},
      {"a number", R"({"containerimage.digest": 1})", std::nullopt},
      {"an object", R"({"containerimage.digest": {"d": ")" + kDigest + R"("}})", std::nullopt},
      {"cut short", R"({"containerimage.digest": ")" + kDigest + R"(")", std::nullopt},
      {"more after the object", R"({"containerimage.digest": ")" + kDigest + R"("} x)",
       std::nullopt},
      {"empty", "", std::nullopt},
      {"a string alone", "\"" + kDigest + "\"", std::nullopt},
      {"invalid UTF-8", "{\"containerimage.digest\": \"" + kDigest + "\", \"x\": \"\xff\"}",
       std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(reportedDigest(c.text), c.digest) << c.what;
}

TEST(ReportedDigest, DeepNestingIsNoReportAndNoCrash) {
  std::string deep = R"({"x": )" + std::string(200000, '[') + std::string(200000, ']') +
                     R"(, "containerimage.digest": ")" + kDigest + R"("})";
  EXPECT_EQ(reportedDigest(deep), kDigest);
  EXPECT_EQ(reportedDigest(std::string(kBuildMetadataLimit, '[')), std::nullopt);
}

TEST(TakeReportedDigest, ReadsByPathWithABoundAndRemovesTheFile) {
  test_support::ScopedTempDir dir(/*enter=*/true);
  const std::string report = R"({"containerimage.digest": ")" + kDigest + R"("})";
  test_support::writeFile("build-1.json", report);
  EXPECT_EQ(takeReportedDigest("build-1.json"), kDigest);
  EXPECT_NE(access("build-1.json", F_OK), 0);
  // Taken once: a retry never reads an earlier attempt's report.
  EXPECT_EQ(takeReportedDigest("build-1.json"), std::nullopt);

  // Past the bound, however it ends.
  test_support::writeFile("long.json", report.substr(0, report.size() - 1) + ", \"pad\": \"" +
                                           std::string(kBuildMetadataLimit, ' ') + "\"}");
  EXPECT_EQ(takeReportedDigest("long.json"), std::nullopt);
  EXPECT_NE(access("long.json", F_OK), 0);
  // A link is not followed.
  test_support::writeFile("target.json", report);
  ASSERT_EQ(symlink("target.json", "link.json"), 0);
  EXPECT_EQ(takeReportedDigest("link.json"), std::nullopt);
}

}  // namespace
}  // namespace republish
