// The real build loop driven by fakes, for its own tests and the scheduler's: a fake clock that
// moves only when the fake clients say so, and clients that run for as long as a test decides.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "image_list/config.h"
#include "platform/clock.h"
#include "run/build_clients.h"
#include "run/build_scheduler.h"
#include "run/run_account.h"
#include "state/state_file.h"

namespace republish {

inline constexpr int64_t kSecond = kNanosecondsPerSecond;

// 2025-01-15T10:03:07Z, when the fake clock's monotonic reading is 0.
inline constexpr int64_t kFakeEpochSeconds = 1736935387;
// The log of a run started then, which the loop must not write a Dockerfile over.
inline constexpr const char* kFakeLogName = "build_20250115.log";

class FakeClock final : public Clock {
 public:
  ClockReading read() override;
  int64_t now() const { return now_; }
  void advanceTo(int64_t monotonic);

 private:
  int64_t now_ = 0;
};

// How the fake clients treat an attempt: it cannot start at all, or it runs for `seconds` on the
// fake clock and then succeeds or fails with "exit status 1". A build given "--metadata-file
// <path>" that succeeds writes `metadata` there as buildx does, through a temporary file beside it
// and a rename; nothing when it is empty. `printed` is what it prints, searched for a quota
// refusal as a run with -O searches a build's output.
struct Behaviour {
  bool starts = true;
  int64_t seconds = 10;
  bool succeeds = true;
  std::string metadata = {};
  std::string printed = {};
};

// The metadata buildx writes after pushing the manifest `digest`.
std::string metadataReporting(const std::string& digest);

// The error a client that cannot start is reported with.
inline constexpr const char* kCannotStart = "exec: \"docker\": executable file not found in $PATH";

// How the fake clients answer a lookup: it cannot start at all, or it runs for `seconds`, prints
// `output` and `error` on its two streams and succeeds or fails with "exit status 1".
struct LookupAnswer {
  bool starts = true;
  int64_t seconds = 1;
  bool succeeds = true;
  std::string output = {};
  std::string error = {};
};

// One client that ran, times in seconds on the fake clock. A lookup's attempt is its build's next.
struct ClientRun {
  size_t tag;
  int attempt;
  int64_t start;
  int64_t end;
  std::vector<std::string> arguments;
  bool lookup = false;
};

class FakeClients final : public BuildClients {
 public:
  using Behaviours = std::function<Behaviour(const Attempt&)>;
  // The answer to a lookup of the reference, the client's last argument.
  using Lookups = std::function<LookupAnswer(const std::string& reference)>;

  FakeClients(FakeClock& clock, Behaviours behaviours, Lookups lookups = {})
      : clock_(clock), behaviours_(std::move(behaviours)), lookups_(std::move(lookups)) {}

  Status start(const std::vector<std::string>& arguments, size_t tag,
               ClockReading startTime) override;
  Status startLookup(const std::vector<std::string>& arguments, size_t tag,
                     ClockReading startTime) override;

  // Moves the clock to the end of the client that ends first (of those ending together, the one
  // that started first) or to the deadline, whichever comes first. Waiting with nothing running
  // and no deadline would hang the real loop: that fails the test and throws Stuck.
  std::optional<Ended> waitForNext(std::optional<int64_t> deadline) override;

  struct Stuck {};

  const std::vector<ClientRun>& ended() const { return ended_; }
  const std::vector<size_t>& refused() const { return refused_; }
  int mostAtOnce() const { return mostAtOnce_; }

 private:
  struct Running {
    ClientRun run;
    ClockReading start;
    int64_t end;  // on the monotonic clock
    bool succeeds;
    std::string output;
    bool quotaRefused = false;
    std::string metadataPath = {};
    std::string metadata = {};
  };

  void add(Running running);

  FakeClock& clock_;
  Behaviours behaviours_;
  Lookups lookups_;
  std::vector<int> attempts_;  // per tag, the starts asked for so far
  std::vector<Running> running_;
  std::vector<ClientRun> ended_;
  std::vector<size_t> refused_;
  int mostAtOnce_ = 0;
};

// What one run of the loop did.
struct LoopOutcome {
  std::vector<ClientRun> runs;  // every client that ran, by start time, then tag
  std::vector<size_t> refused;  // tags whose client could not start, in the order they were tried
  int mostAtOnce = 0;           // the most clients running at one time
  std::string log;              // every record the loop wrote, timestamps in UTC
  int64_t totalImages = 0;
  int64_t totalTags = 0;
  bool failed = false;
  RunAccount account;  // each tag's account kept
};

// Runs the real loop over `config` on a fake clock, with the fake clients behaving as `behaviours`
// say. The Dockerfiles are written in the working directory, which the caller makes a temporary
// one; the log is a file of its own.
LoopOutcome runLoop(const Config& config, const BuildSettings& settings,
                    const FakeClients::Behaviours& behaviours);

// The same with lookups answered as `lookups` says, and unchanged tags skipped as `state` says;
// the builds' metadata files are in a temporary directory of their own, which the loop must leave
// empty.
LoopOutcome runLoop(const Config& config, const BuildSettings& settings,
                    const FakeClients::Behaviours& behaviours, const FakeClients::Lookups& lookups,
                    StateFile& state);

// Every client runs for ten seconds and succeeds.
Behaviour tenSecondsEach(const Attempt&);

}  // namespace republish
