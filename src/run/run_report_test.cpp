#include "run/run_report.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "fakes/fake_build_clients.h"
#include "fakes/list_fixture.h"
#include "platform/open_for_writing.h"
#include "test_support/files.h"
#include "test_support/scoped_temp_dir.h"

namespace republish {
namespace {

using list_fixture::image;
using list_fixture::list;
using list_fixture::tag;
using test_support::readFile;
using Json = nlohmann::json;

const TimeZone kUtc;

// The report's lines, each parsed on its own as JSON Lines are read.
std::vector<Json> reportAt(const std::string& path) {
  std::vector<Json> lines;
  std::istringstream text(readFile(path));
  for (std::string line; std::getline(text, line);) lines.push_back(Json::parse(line));
  return lines;
}

// A run's report with the real loop on fake clients, in a temporary working directory that holds
// the day's log, as a run's does.
class RunReportTest : public ::testing::Test {
 protected:
  RunReportTest() {
    Result<Fd> opened = openForWriting(kFakeLogName, O_APPEND | O_CREAT, 0644);
    EXPECT_TRUE(opened);
    log_ = BuildLog(std::move(opened).value(), kUtc);
  }

  // Runs `config` with `behaviours` and reports on it at `path`; returns the status the run ends
  // with, from `status` before the report.
  int run(const std::optional<std::string>& path, const Config& config,
          const FakeClients::Behaviours& behaviours, int status = 0) {
    RunReport report(path, clock_.read());
    report.follow(log_);
    report.checkPath(log_, std::nullopt);
    FakeClients clients(clock_, behaviours);
    BuildLoop loop(config, BuildSettings{.retries = 1, .firstRetryDelayNanoseconds = kSecond},
                   clients, clock_, log_, KeptFiles{kFakeLogName, "images.yaml"});
    report.follow(loop);
    loop.run();
    return report.write(log_, config, loop, loop.failed() ? 1 : status);
  }

  test_support::ScopedTempDir dir_{/*enter=*/true};
  FakeClock clock_;
  BuildLog log_;
};

TEST_F(RunReportTest, EachTagInListOrderAndTheSummaryCountingThem) {
  Config config = list("reg", {image("app", "src", {tag("1", {"linux/amd64"}), tag("2")}),
                               image("lib", "", {tag("3")})});
  // app:1 is built at once, app:2 at its second attempt; lib:3 fails both.
  int status = run("report.jsonl", config, [](const Attempt& attempt) {
    return Behaviour{.seconds = 10, .succeeds = attempt.tag == 0 || (attempt.tag == 1 && attempt.number == 1)};
  });
  EXPECT_EQ(status, 1);
  std::vector<Json> lines = reportAt("report.jsonl");
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0]["reference"], "reg/app:1");
  EXPECT_EQ(lines[0]["source"], "src:1");
  EXPECT_EQ(lines[0]["outcome"], "built");
  EXPECT_EQ(lines[0]["attempts"], 1);
  EXPECT_EQ(lines[0]["started"], "2025-01-15T10:03:07Z");
  EXPECT_EQ(lines[0]["duration_seconds"], 10.0);
  EXPECT_EQ(lines[1]["outcome"], "built");
  EXPECT_EQ(lines[1]["attempts"], 2);
  // The last attempt's: after app:1's 10 s, its first attempt's 10 s and the retry's 1 s wait.
  EXPECT_EQ(lines[1]["started"], "2025-01-15T10:03:28Z");
  EXPECT_EQ(lines[2]["reference"], "reg/lib:3");
  EXPECT_EQ(lines[2]["outcome"], "failed");
  EXPECT_EQ(lines[2]["attempts"], 2);
  EXPECT_EQ(lines[2]["error"], "Error building image lib:3 for platforms : exit status 1");

  const Json& summary = lines[3];
  EXPECT_EQ(summary["type"], "summary");
  EXPECT_EQ(summary["dry_run"], false);
  EXPECT_EQ(summary["log"], kFakeLogName);
  EXPECT_EQ(summary["started"], "2025-01-15T10:03:07Z");
  EXPECT_EQ(summary["tags_processed"], 3);
  EXPECT_EQ(summary["tags_built"], 2);
  EXPECT_EQ(summary["tags_skipped"], 0);
  EXPECT_EQ(summary["tags_failed"], 1);
  EXPECT_EQ(summary["images_built"], 1);
  EXPECT_EQ(summary["exit_status"], 1);
  // The failed build is told in its tag's object, not again among the run's errors.
  EXPECT_EQ(summary["errors"], Json::array());
}

TEST_F(RunReportTest, APathNamingTheLogIsRefusedOnceAndLeftAlone) {
  std::string before = readFile(kFakeLogName);
  Config config = list("reg", {image("app", "", {tag("1")})});
  // Built, but the run fails all the same.
  EXPECT_EQ(run("./" + std::string(kFakeLogName), config, [](const Attempt&) { return Behaviour{}; }),
            1);
  std::string log = readFile(kFakeLogName);
  ASSERT_TRUE(log.starts_with(before));
  std::string added = log.substr(before.size());
  // Said right away, before the build, and never again.
  EXPECT_EQ(added.find("| Error writing report: ./" + std::string(kFakeLogName) +
                       ": refusing to overwrite the build log\n"),
            21u)
      << added;
  EXPECT_EQ(added.find("Error writing report", 40), std::string::npos) << added;
  EXPECT_NE(added.find("| Image: app"), std::string::npos);
}

TEST_F(RunReportTest, AReportThatCannotBeWrittenIsAnErrorRecordAndAFailure) {
  Config config = list("reg", {image("app", "", {tag("1")})});
  EXPECT_EQ(run("missing/report.jsonl", config, [](const Attempt&) { return Behaviour{}; }), 1);
  EXPECT_TRUE(readFile(kFakeLogName)
                  .ends_with(" | Error writing report: write missing/report.jsonl: no such file "
                             "or directory\n"));
}

TEST_F(RunReportTest, WithoutAPathNothingIsKeptOrWritten) {
  Config config = list("reg", {image("app", "", {tag("1")})});
  EXPECT_EQ(run(std::nullopt, config, [](const Attempt&) { return Behaviour{}; }, 0), 0);
  logErrorInfo(log_, clock_.read().wall, "Error of some kind");
  EXPECT_TRUE(log_.errorMessages().empty());
}

TEST_F(RunReportTest, ARunEndedBeforeItsBuildsHasItsSummaryAloneWithItsErrors) {
  RunReport report("report.jsonl", clock_.read());
  report.follow(log_);
  logErrorInfo(log_, clock_.read().wall, "Error selecting images: no entry matches 'x'");
  EXPECT_EQ(report.writeSummaryAlone(log_, 1), 1);
  std::vector<Json> lines = reportAt("report.jsonl");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]["tags_processed"], 0);
  EXPECT_EQ(lines[0]["exit_status"], 1);
  EXPECT_EQ(lines[0]["errors"], Json::array({"Error selecting images: no entry matches 'x'"}));
}

TEST(PlanReport, EveryTagToBuildThenTheSummary) {
  test_support::ScopedTempDir dir(/*enter=*/true);
  Config config = list("reg", {image("app", "", {tag("1"), tag("2")})});
  PlanReport report("plan.jsonl");
  report.checkPath(std::nullopt);
  EXPECT_EQ(report.write(config, everyTagBuilt(config), {}, 0), 0);
  std::vector<Json> lines = reportAt("plan.jsonl");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1]["reference"], "reg/app:2");
  EXPECT_EQ(lines[1]["outcome"], "build");
  EXPECT_EQ(lines[2], Json::parse(R"({"type":"summary","dry_run":true,"tags_processed":2,)"
                                  R"("tags_to_build":2,"tags_up_to_date":0,"tags_deferred":0,"exit_status":0,)"
                                  R"("errors":[]})"));

  PlanReport refused("images.yaml");
  refused.checkPath(std::nullopt);
  EXPECT_EQ(refused.write(config, everyTagBuilt(config), {}, 0), 1);
  EXPECT_FALSE(test_support::exists("images.yaml"));
}

}  // namespace
}  // namespace republish
