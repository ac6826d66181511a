#include "run/report_lines.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "fakes/list_fixture.h"
#include "test_support/files.h"
#include "test_support/scoped_temp_dir.h"

namespace republish {
namespace {

using list_fixture::image;
using list_fixture::list;
using list_fixture::tag;

constexpr int64_t kSecond = kNanosecondsPerSecond;
// 2025-01-15T10:03:07Z
constexpr WallTime kMorning{1736935387, 250'000'000};

const TimeZone kUtc;

TEST(ReportLines, TagLinesHoldEveryFieldAndNullWhatIsUnknown) {
  Image app = image("app", "docker.io/library/nginx", {tag("1.27", {"linux/amd64", "linux/arm64"})});
  Image self = image("self", "", {tag("2")});
  struct Case {
    const char* what;
    const Image& image;
    TagAccount account;
    std::string line;
  } cases[] = {
      {"built at the second attempt, pinned, with a reason", app,
       TagAccount{.outcome = TagOutcome::kBuilt,
                  .reason = "source digest unknown",
                  .sourceDigest = "sha256:aa",
                  .pushedDigest = "sha256:bb",
                  .attempts = 2,
                  .started = kMorning,
                  .durationNanoseconds = 83'456'789'123},
       R"({"type":"tag","reference":"reg/app:1.27","image":"app","tag":"1.27",)"
       R"("source":"docker.io/library/nginx:1.27","platforms":["linux/amd64","linux/arm64"],)"
       R"("outcome":"built","reason":"source digest unknown","source_digest":"sha256:aa",)"
       R"("pushed_digest":"sha256:bb","attempts":2,"started":"2025-01-15T10:03:07Z",)"
       R"("duration_seconds":83.456789123,"error":null})"},
      {"skipped: no attempt, the recorded digest", self,
       TagAccount{.outcome = TagOutcome::kSkipped,
                  .sourceDigest = "sha256:aa",
                  .pushedDigest = "sha256:cc"},
       R"({"type":"tag","reference":"reg/self:2","image":"self","tag":"2","source":"self:2",)"
       R"("platforms":[],"outcome":"skipped","reason":null,"source_digest":"sha256:aa",)"
       R"("pushed_digest":"sha256:cc","attempts":0,"started":null,"duration_seconds":null,)"
       R"("error":null})"},
      {"failed before any client started: no start even if one was noted", self,
       TagAccount{.outcome = TagOutcome::kFailed,
                  .attempts = 0,
                  .started = kMorning,
                  .durationNanoseconds = kSecond,
                  .error = "Error generating Dockerfile: \"x\"\ttab"},
       R"({"type":"tag","reference":"reg/self:2","image":"self","tag":"2","source":"self:2",)"
       R"("platforms":[],"outcome":"failed","reason":null,"source_digest":null,)"
       R"("pushed_digest":null,"attempts":0,"started":null,"duration_seconds":null,)"
       R"("error":"Error generating Dockerfile: \"x\"\ttab"})"},
      {"failed while running: its start known, its length not yet", self,
       TagAccount{.outcome = TagOutcome::kFailed, .attempts = 1, .started = kMorning,
                  .error = "Error building image self:2 for platforms : killed"},
       R"({"type":"tag","reference":"reg/self:2","image":"self","tag":"2","source":"self:2",)"
       R"("platforms":[],"outcome":"failed","reason":null,"source_digest":null,)"
       R"("pushed_digest":null,"attempts":1,"started":"2025-01-15T10:03:07Z",)"
       R"("duration_seconds":null,"error":"Error building image self:2 for platforms : killed"})"},
  };
  for (const Case& each : cases)
    EXPECT_EQ(tagLine("reg", each.image, each.image.Tags[0], each.account, kUtc), each.line + "\n")
        << each.what;
}

TEST(ReportLines, PlannedTagsAreToBuildOrUpToDate) {
  Image app = image("app", "src", {tag("1", {"linux/amd64"})});
  EXPECT_EQ(plannedTagLine("reg", app, app.Tags[0], PlannedTag{}),
            R"({"type":"tag","reference":"reg/app:1","image":"app","tag":"1","source":"src:1",)"
            R"("platforms":["linux/amd64"],"outcome":"build","reason":null,"source_digest":null,)"
            R"("pushed_digest":null,"attempts":0,"started":null,"duration_seconds":null,)"
            R"("error":null})"
            "\n");
  PlannedTag upToDate;
  upToDate.upToDate = true;
  upToDate.sourceDigest = "sha256:aa";
  upToDate.pushedDigest = "sha256:bb";
  EXPECT_EQ(plannedTagLine("reg", app, app.Tags[0], upToDate),
            R"({"type":"tag","reference":"reg/app:1","image":"app","tag":"1","source":"src:1",)"
            R"("platforms":["linux/amd64"],"outcome":"up to date","reason":null,)"
            R"("source_digest":"sha256:aa","pushed_digest":"sha256:bb","attempts":0,)"
            R"("started":null,"duration_seconds":null,"error":null})"
            "\n");
}

TEST(ReportLines, SummariesOfARunAndOfAPlan) {
  RunSummary run{.started = kMorning,
                 .completed = {kMorning.seconds + 90, 0},
                 .log = "build_20250115.log",
                 .tagsProcessed = 4,
                 .tagsBuilt = 2,
                 .tagsSkipped = 1,
                 .tagsFailed = 1,
                 .imagesBuilt = 1,
                 .durationNanoseconds = 90 * kSecond + 500'000'000,
                 .exitStatus = 1,
                 .errors = {"Error writing state file: write s: no space left on device"}};
  EXPECT_EQ(runSummaryLine(run, kUtc),
            R"({"type":"summary","dry_run":false,"started":"2025-01-15T10:03:07Z",)"
            R"("completed":"2025-01-15T10:04:37Z","log":"build_20250115.log","tags_processed":4,)"
            R"("tags_built":2,"tags_skipped":1,"tags_failed":1,"tags_deferred":0,"images_built":1,)"
            R"("duration_seconds":90.5,"exit_status":1,)"
            R"("errors":["Error writing state file: write s: no space left on device"]})"
            "\n");
  EXPECT_EQ(planSummaryLine(PlanSummary{.tagsProcessed = 3, .tagsToBuild = 2, .tagsUpToDate = 1}),
            R"({"type":"summary","dry_run":true,"tags_processed":3,"tags_to_build":2,)"
            R"("tags_up_to_date":1,"tags_deferred":0,"exit_status":0,"errors":[]})"
            "\n");
}

TEST(ReportLines, BytesThatAreNotUtf8BecomeReplacementCharacters) {
  // A lone continuation byte, a lead byte cut short, and valid UTF-8 kept as it is.
  Image odd = image("a\x80z", "", {tag("\xc3", {}), tag("\xc3\xa9")});
  TagAccount account{.outcome = TagOutcome::kBuilt, .attempts = 1};
  std::string line = tagLine("reg", odd, odd.Tags[0], account, kUtc);
  nlohmann::json parsed = nlohmann::json::parse(line);
  EXPECT_EQ(parsed["image"], "a\xef\xbf\xbdz");
  EXPECT_EQ(parsed["tag"], "\xef\xbf\xbd");
  EXPECT_EQ(parsed["reference"], "reg/a\xef\xbf\xbdz:\xef\xbf\xbd");
  EXPECT_EQ(nlohmann::json::parse(tagLine("reg", odd, odd.Tags[1], account, kUtc))["tag"],
            "\xc3\xa9");
}

TEST(ReportLines, TheSummaryLeavesOutOnlyWhatATagsObjectTells) {
  EXPECT_EQ(runErrors({
                "Error locking working directory: x",
                "Error generating Dockerfile: open a: refusing",
                "Error building image a:1 for platforms : exit status 1",
                "Error writing state file: y",
                "Error deleting Dockerfile: z",
                "Error building",  // not the tag record's words
            }),
            (std::vector<std::string>{"Error locking working directory: x",
                                      "Error writing state file: y", "Error building"}));
}

TEST(ReportLines, AReportIsItsTagsInListOrderThenItsSummary) {
  test_support::ScopedTempDir dir(/*enter=*/true);
  Config config = list("reg", {image("a", "", {tag("1"), tag("2")}), image("b", "", {tag("3")})});
  std::vector<TagAccount> accounts(3);
  accounts[1].outcome = TagOutcome::kSkipped;
  RunSummary summary{.started = kMorning, .completed = kMorning, .log = "build_20250115.log"};
  ASSERT_TRUE(writeRunReport("report.jsonl", config, accounts, summary, kUtc));
  EXPECT_EQ(test_support::readFile("report.jsonl"),
            tagLine("reg", config.Images[0], config.Images[0].Tags[0], accounts[0], kUtc) +
                tagLine("reg", config.Images[0], config.Images[0].Tags[1], accounts[1], kUtc) +
                tagLine("reg", config.Images[1], config.Images[1].Tags[0], accounts[2], kUtc) +
                runSummaryLine(summary, kUtc));

  ASSERT_TRUE(writePlanReport("plan.jsonl", config, std::vector<PlannedTag>(3), PlanSummary{}));
  std::string plan = test_support::readFile("plan.jsonl");
  EXPECT_EQ(std::count(plan.begin(), plan.end(), '\n'), 4);
  EXPECT_TRUE(plan.ends_with(planSummaryLine(PlanSummary{}))) << plan;

  Status failed = writeRunReport("missing/report.jsonl", config, accounts, summary, kUtc);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text, "write missing/report.jsonl: no such file or directory");
}

}  // namespace
}  // namespace republish
