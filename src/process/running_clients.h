// The build clients running at once, and waiting for whichever of them ends first. The set is
// the one record of what runs: each client is kept with its starter's token for it, the time it
// started and what is collected of its output, and all of them come back when it ends.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/result.h"
#include "process/child_process.h"
#include "process/collected_streams.h"

namespace republish {

class RunningClients {
 public:
  RunningClients() = default;
  // Waits for every client still running: a run that ends early (memory ran out even for a
  // record) still ends after its clients, as one client at a time always did.
  ~RunningClients();
  RunningClients(const RunningClients&) = delete;
  RunningClients& operator=(const RunningClients&) = delete;

  // Starts a client as startProcess does, writing where `collected` says, and keeps it, with
  // `token` (whatever the caller knows it by; the run uses the tag's number), `startTime` and
  // `collected`, until it has been waited for. Memory for keeping it is found before it starts,
  // so that a client never runs unknown to the set. A client that cannot start is not kept, and
  // neither is what was to collect its output.
  Result<pid_t> start(const std::string& path, const std::vector<std::string>& arguments,
                      char* const* envp, NullInput& input, size_t token, ClockReading startTime,
                      CollectedStreams collected = {});

  // A client that has ended, what it was started with, how it ended (as processOutcome says), and
  // what was collected of its output, complete now.
  struct Ended {
    pid_t pid;
    size_t token;
    ClockReading start;
    Status status;
    CollectedStreams collected;
  };

  // Blocks until one of the clients has ended and returns it, or, when `deadline` (a reading of
  // the monotonic clock, in nanoseconds) is given, until that time has come, and then returns
  // nothing. Nothing to wait for and no deadline returns nothing at once. The tool uses no CPU
  // meanwhile: the kernel wakes it.
  std::optional<Ended> waitForNext(std::optional<int64_t> deadline);

  bool empty() const { return clients_.empty(); }
  size_t size() const { return clients_.size(); }

 private:
  // Collects one ended child, when there is one (or, with `block`, the next one to end): a client
  // of ours, with how it ended, or nothing.
  std::optional<Ended> collect(bool block, bool& noChildren);

  struct Client {
    pid_t pid;
    size_t token;
    ClockReading start;
    CollectedStreams collected;
  };

  std::vector<Client> clients_;  // in the order they started
};

}  // namespace republish
