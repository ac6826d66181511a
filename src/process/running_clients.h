// The build clients running at once, and waiting for whichever of them ends first.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "process/child_process.h"
#include "platform/result.h"

namespace republish {

class RunningClients {
 public:
  RunningClients() = default;
  // Waits for every client still running: a run that ends early (memory ran out even for a
  // record) still ends after its clients, as one client at a time always did.
  ~RunningClients();
  RunningClients(const RunningClients&) = delete;
  RunningClients& operator=(const RunningClients&) = delete;

  // Starts a client as startProcess does and keeps it until it has been waited for. Memory for
  // keeping it is found before it starts, so that a client never runs unknown to the set.
  Result<pid_t> start(const std::string& path, const std::vector<std::string>& arguments,
                      char* const* envp, NullInput& input);

  // A client that has ended, and how (as processOutcome says).
  struct Ended {
    pid_t pid;
    Status status;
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

  std::vector<pid_t> clients_;  // in the order they started
};

}  // namespace republish
