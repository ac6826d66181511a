// The clients of a run as its build loop sees them: started for a tag, and handed back with that
// tag when they end. This is the loop's seam: the run gives it DockerClients, its tests a fake set
// on a fake clock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/result.h"

namespace republish {

class BuildClients {
 public:
  virtual ~BuildClients() = default;

  // Starts a client with `arguments` (its argv, its own name first) for tag number `tag`, whose
  // attempt started at `startTime`; the error says why none could be started.
  virtual Status start(const std::vector<std::string>& arguments, size_t tag,
                       ClockReading startTime) = 0;

  // Starts a client that answers a question of the run's, as start() does, except that its
  // standard output is collected for the run to read once it has ended, and its standard error
  // is held back until then too, read, and passed on to the tool's own.
  virtual Status startLookup(const std::vector<std::string>& arguments, size_t tag,
                             ClockReading startTime) = 0;

  // A client that has ended: its tag, when its attempt started, and how it ended; for a lookup,
  // also what it printed (empty when that could not be collected, or was far longer than any
  // answer). `quotaRefused` when what it printed says a registry's pull quota is spent (see
  // quota_refusal.h): looked for in both streams of a lookup, and of a build only when its output
  // is collected (-O); a build writing straight to the tool's own streams says nothing here.
  struct Ended {
    size_t tag;
    ClockReading start;
    Status status;
    std::string output;
    bool quotaRefused = false;
  };

  // Blocks until one of the clients has ended and returns it, or, when `deadline` (a reading of
  // the monotonic clock, in nanoseconds) comes first, returns nothing then.
  virtual std::optional<Ended> waitForNext(std::optional<int64_t> deadline) = 0;
};

}  // namespace republish
