#include "run/metrics_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/fd.h"
#include "platform/read_file.h"
#include "test_support/files.h"
#include "test_support/scoped_temp_dir.h"

namespace republish {
namespace {

using test_support::readFile;
using test_support::ScopedTempDir;
using test_support::writeFile;

constexpr const char* kStartLines =
    "# HELP republish_run_start_timestamp_seconds When the last run started, in seconds since "
    "the epoch.\n"
    "# TYPE republish_run_start_timestamp_seconds gauge\n"
    "republish_run_start_timestamp_seconds 1750000000.250\n";

std::string lastSuccessLines(const std::string& value) {
  return "# HELP republish_last_success_timestamp_seconds When a run last ended with exit "
         "status 0, in seconds since the epoch.\n"
         "# TYPE republish_last_success_timestamp_seconds gauge\n"
         "republish_last_success_timestamp_seconds " +
         value + "\n";
}

TEST(MetricsText, TheStartHoldsTheStartTheRunInProgressAndTheCarriedLastSuccessOnly) {
  RunMetrics metrics{{1750000000, 250'999'999}, std::nullopt, std::nullopt};
  const std::string inProgress =
      "# HELP republish_run_in_progress 1 while a run is building, else 0.\n"
      "# TYPE republish_run_in_progress gauge\n"
      "republish_run_in_progress 1\n";
  EXPECT_EQ(metricsText(metrics), kStartLines + inProgress);
  metrics.lastSuccess = "1749900000.5";
  EXPECT_EQ(metricsText(metrics), kStartLines + inProgress + lastSuccessLines("1749900000.5"));
}

TEST(MetricsText, TheEndHoldsEveryGaugeAndEveryOutcomeCountedOrNot) {
  RunEnd end;
  end.end = {1750000062, 7'000'000};
  end.durationNanoseconds = 61'756'999'999;
  end.tags = {3, 0, 2};  // built, skipped, failed
  end.imagesBuilt = 1;
  auto text = [&](const std::string& success, const std::string& lastSuccess) {
    return kStartLines +
           std::string(
               "# HELP republish_run_end_timestamp_seconds When the last run ended, in seconds "
               "since the epoch.\n"
               "# TYPE republish_run_end_timestamp_seconds gauge\n"
               "republish_run_end_timestamp_seconds 1750000062.007\n"
               "# HELP republish_run_in_progress 1 while a run is building, else 0.\n"
               "# TYPE republish_run_in_progress gauge\n"
               "republish_run_in_progress 0\n"
               "# HELP republish_run_success 1 when the last run ended with exit status 0.\n"
               "# TYPE republish_run_success gauge\n"
               "republish_run_success ") +
           success + "\n" + lastSuccess +
           "# HELP republish_run_duration_seconds How long the last run took.\n"
           "# TYPE republish_run_duration_seconds gauge\n"
           "republish_run_duration_seconds 61.756\n"
           "# HELP republish_tags Tags of the last run by outcome.\n"
           "# TYPE republish_tags gauge\n"
           "republish_tags{outcome=\"built\"} 3\n"
           "republish_tags{outcome=\"skipped\"} 0\n"
           "republish_tags{outcome=\"failed\"} 2\n"
           "republish_tags{outcome=\"deferred\"} 0\n"
           "# HELP republish_images_built Images of the last run with a tag built.\n"
           "# TYPE republish_images_built gauge\n"
           "republish_images_built 1\n";
  };
  struct Case {
    const char* what;
    int exitStatus;
    std::optional<std::string> carried;
    std::string expected;
  } cases[] = {
      {"a success is the new last success", 0, "1749900000.5",
       text("1", lastSuccessLines("1750000062.007"))},
      {"a failure carries the last success", 1, "1749900000.5",
       text("0", lastSuccessLines("1749900000.5"))},
      {"a failure with none before has none", 1, std::nullopt, text("0", "")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    end.exitStatus = c.exitStatus;
    EXPECT_EQ(metricsText({{1750000000, 250'000'000}, c.carried, end}), c.expected);
  }
}

TEST(LastSuccessIn, OnlyItsOwnLineWithANumberCounts) {
  struct Case {
    const char* text;
    const char* expected;  // nullptr: none
  } cases[] = {
      {"republish_run_in_progress 1\nrepublish_last_success_timestamp_seconds 1749.5\n", "1749.5"},
      {"republish_last_success_timestamp_seconds 1.7e9", "1.7e9"},  // no final line feed
      {"", nullptr},
      {"republish_run_in_progress 0\n", nullptr},
      // Comments and other gauges whose names begin alike.
      {"# HELP republish_last_success_timestamp_seconds 5\n", nullptr},
      {"republish_last_success_timestamp_seconds_total 5\n", nullptr},
      {"republish_last_success_timestamp_seconds{a=\"b\"} 5\n", nullptr},
      // Values that are no finite number, or carry more.
      {"republish_last_success_timestamp_seconds \n", nullptr},
      {"republish_last_success_timestamp_seconds yesterday\n", nullptr},
      {"republish_last_success_timestamp_seconds NaN\n", nullptr},
      {"republish_last_success_timestamp_seconds inf\n", nullptr},
      {"republish_last_success_timestamp_seconds 5 1750000000000\n", nullptr},
      {"republish_last_success_timestamp_seconds 5\r\n", nullptr},
  };
  for (const Case& c : cases) {
    std::optional<std::string> found = lastSuccessIn(c.text);
    EXPECT_EQ(found.value_or("<none>"), c.expected ? c.expected : "<none>") << c.text;
  }
}

std::vector<std::string> namesIn(const std::string& directory) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(directory.c_str())) {
    while (dirent* entry = readdir(dir))
      if (entry->d_name[0] != '.') names.push_back(entry->d_name);
    closedir(dir);
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(WriteMetricsFile, ReplacesTheFileWholeWithModeOf0644LessTheUmask) {
  ScopedTempDir dir;
  const std::string path = dir.path() + "/republish.prom";
  writeFile(path, "0\n");
  int round = 0;
  for (mode_t mask : {mode_t{022}, mode_t{027}}) {
    // A reader that opened the file before keeps reading it whole: a new file is renamed over it.
    Fd reader(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(reader.valid());
    const std::string before = std::to_string(round) + "\n";
    const std::string after = std::to_string(++round) + "\n";
    mode_t old = umask(mask);
    Status written = writeMetricsFile(path, after);
    umask(old);
    ASSERT_TRUE(written) << written.error().text;
    struct stat status;
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0644 & ~mask);
    EXPECT_EQ(readFile(path), after);
    Result<std::string> kept = readToEnd(reader.get(), path);
    EXPECT_EQ(kept ? kept.value() : kept.error().text, before);
  }
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"republish.prom"});
}

TEST(WriteMetricsFile, ALinkIsFollowedAndStays) {
  ScopedTempDir dir;
  ASSERT_EQ(mkdir((dir.path() + "/collector").c_str(), 0755), 0);
  writeFile(dir.path() + "/collector/republish.prom", "old\n");
  ASSERT_EQ(symlink("collector/republish.prom", (dir.path() + "/link.prom").c_str()), 0);
  ASSERT_TRUE(writeMetricsFile(dir.path() + "/link.prom", "new\n"));
  struct stat link;
  ASSERT_EQ(lstat((dir.path() + "/link.prom").c_str(), &link), 0);
  EXPECT_TRUE(S_ISLNK(link.st_mode));
  EXPECT_EQ(readFile(dir.path() + "/collector/republish.prom"), "new\n");
  EXPECT_EQ(namesIn(dir.path() + "/collector"), std::vector<std::string>{"republish.prom"});
}

TEST(WriteMetricsFile, AFailureNamesThePathAndLeavesNothingBehind) {
  ScopedTempDir dir;
  writeFile(dir.path() + "/file", "");
  ASSERT_EQ(mkdir((dir.path() + "/directory.prom").c_str(), 0755), 0);
  struct Case {
    std::string path;
    std::string reason;
  } cases[] = {
      // Directories are not made.
      {dir.path() + "/missing/republish.prom", "no such file or directory"},
      {dir.path() + "/file/republish.prom", "not a directory"},
      // Never renamed over: nothing is left behind.
      {dir.path() + "/directory.prom", "not a regular file"},
  };
  for (const Case& c : cases) {
    Status written = writeMetricsFile(c.path, "new\n");
    ASSERT_FALSE(written) << c.path;
    EXPECT_EQ(written.error().text, c.reason == "not a regular file"
                                        ? c.path + ": " + c.reason
                                        : "write " + c.path + ": " + c.reason);
  }
  EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"directory.prom", "file"}));
}

}  // namespace
}  // namespace republish
