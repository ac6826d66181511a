#include "fakes/fake_build_clients.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "build_log/build_log.h"
#include "build_log/time_zone.h"
#include "platform/fd.h"
#include "run/build_loop.h"
#include "run/quota_refusal.h"
#include "test_support/directory_tree.h"
#include "test_support/files.h"
#include "test_support/scoped_temp_dir.h"

namespace republish {

ClockReading FakeClock::read() {
  ClockReading reading;
  reading.wall.seconds = kFakeEpochSeconds + now_ / kSecond;
  reading.wall.nanoseconds = static_cast<int32_t>(now_ % kSecond);
  reading.monotonicNanoseconds = now_;
  return reading;
}

void FakeClock::advanceTo(int64_t monotonic) {
  now_ = std::max(now_, monotonic);
}

Status FakeClients::start(const std::vector<std::string>& arguments, size_t tag,
                          ClockReading startTime) {
  if (attempts_.size() <= tag) attempts_.resize(tag + 1, 0);
  Attempt attempt{tag, attempts_[tag]++};
  Behaviour behaviour = behaviours_(attempt);
  if (!behaviour.starts) {
    refused_.push_back(tag);
    return Error{kCannotStart};
  }
  int64_t start = startTime.monotonicNanoseconds;
  int64_t end = start + behaviour.seconds * kSecond;
  Running running{{tag, attempt.number, start / kSecond, end / kSecond, arguments},
                  startTime,
                  end,
                  behaviour.succeeds,
                  "",
                  holdsQuotaRefusal(behaviour.printed)};
  auto option = std::find(arguments.begin(), arguments.end(), "--metadata-file");
  if (option != arguments.end() && option + 1 != arguments.end()) {
    running.metadataPath = *(option + 1);
    running.metadata = std::move(behaviour.metadata);
  }
  add(std::move(running));
  return {};
}

std::string metadataReporting(const std::string& digest) {
  return R"({"buildx.build.ref": "default/default/x", "containerimage.digest": ")" + digest +
         R"(", "image.name": "reg/app"})";
}

Status FakeClients::startLookup(const std::vector<std::string>& arguments, size_t tag,
                                ClockReading startTime) {
  if (!lookups_) {
    ADD_FAILURE() << "a lookup for tag " << tag << " in a run that skips nothing";
    return Error{kCannotStart};
  }
  LookupAnswer answer = lookups_(arguments.back());
  if (!answer.starts) return Error{kCannotStart};
  if (attempts_.size() <= tag) attempts_.resize(tag + 1, 0);
  int64_t start = startTime.monotonicNanoseconds;
  int64_t end = start + answer.seconds * kSecond;
  add(Running{{tag, attempts_[tag], start / kSecond, end / kSecond, arguments, /*lookup=*/true},
              startTime,
              end,
              answer.succeeds,
              answer.output,
              holdsQuotaRefusal(answer.output) || holdsQuotaRefusal(answer.error)});
  return {};
}

void FakeClients::add(Running running) {
  running_.push_back(std::move(running));
  mostAtOnce_ = std::max(mostAtOnce_, static_cast<int>(running_.size()));
}

std::optional<BuildClients::Ended> FakeClients::waitForNext(std::optional<int64_t> deadline) {
  if (running_.empty() && !deadline) {
    ADD_FAILURE() << "waited with nothing running and no deadline at " << clock_.now();
    throw Stuck{};
  }
  // The first of the earliest: clients that end together end in the order they started.
  auto first = std::min_element(running_.begin(), running_.end(),
                                [](const Running& a, const Running& b) { return a.end < b.end; });
  if (first == running_.end() || (deadline && *deadline < first->end)) {
    clock_.advanceTo(*deadline);
    return std::nullopt;
  }
  clock_.advanceTo(first->end);
  Ended ended{first->run.tag, first->start, {}, std::move(first->output), first->quotaRefused};
  if (!first->succeeds) ended.status = Error{"exit status 1"};
  if (first->succeeds && !first->metadataPath.empty() && !first->metadata.empty()) {
    // As buildx writes it: whole under another name in the same directory, then renamed.
    const std::string partial = first->metadataPath + ".partial";
    test_support::writeFile(partial, first->metadata);
    EXPECT_EQ(::rename(partial.c_str(), first->metadataPath.c_str()), 0) << first->metadataPath;
  }
  ended_.push_back(std::move(first->run));
  running_.erase(first);
  return ended;
}

Behaviour tenSecondsEach(const Attempt&) {
  return Behaviour{};
}

namespace {

std::string readAll(int fd) {
  struct stat status;
  if (fstat(fd, &status) != 0) return "";
  std::string content(static_cast<size_t>(status.st_size), '\0');
  ssize_t n = pread(fd, content.data(), content.size(), 0);
  content.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return content;
}

LoopOutcome runFakeLoop(const Config& config, const BuildSettings& settings,
                        const FakeClients::Behaviours& behaviours,
                        const FakeClients::Lookups& lookups, StateFile* state) {
  static const TimeZone kUtc;
  BuildLog log(Fd(memfd_create("build.log", MFD_CLOEXEC)), kUtc);
  EXPECT_GE(log.fd(), 0);
  FakeClock clock;
  FakeClients clients(clock, behaviours, lookups);
  BuildLoop loop(config, settings, clients, clock, log, KeptFiles{kFakeLogName, "images.yaml"});
  test_support::ScopedTempDir metadata;
  if (state != nullptr) loop.skipUnchanged(*state, metadata.path());
  loop.keepEachTag();
  try {
    loop.run();
  } catch (const FakeClients::Stuck&) {
  }
  EXPECT_EQ(test_support::treeEntries(metadata.path()), std::set<std::string>{})
      << "metadata files left behind";

  LoopOutcome outcome;
  outcome.runs = clients.ended();
  std::stable_sort(outcome.runs.begin(), outcome.runs.end(),
                   [](const ClientRun& a, const ClientRun& b) {
                     return std::pair(a.start, a.tag) < std::pair(b.start, b.tag);
                   });
  outcome.refused = clients.refused();
  outcome.mostAtOnce = clients.mostAtOnce();
  outcome.log = readAll(log.fd());
  outcome.totalImages = loop.totalImages();
  outcome.totalTags = loop.totalTags();
  outcome.failed = loop.failed();
  outcome.account = loop.account();
  return outcome;
}

}  // namespace

LoopOutcome runLoop(const Config& config, const BuildSettings& settings,
                    const FakeClients::Behaviours& behaviours) {
  return runFakeLoop(config, settings, behaviours, {}, nullptr);
}

LoopOutcome runLoop(const Config& config, const BuildSettings& settings,
                    const FakeClients::Behaviours& behaviours, const FakeClients::Lookups& lookups,
                    StateFile& state) {
  return runFakeLoop(config, settings, behaviours, lookups, &state);
}

}  // namespace republish
