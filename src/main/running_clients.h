// The build clients running at once, and waiting for whichever of them ends first.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "main/child_process.h"
#include "platform/fd.h"
#include "platform/result.h"

namespace republish {

class RunningClients {
 public:
  // `usePidfds` false leaves process file descriptors aside even where the kernel has them, as on
  // a kernel without them (before Linux 5.3, or a sandbox that refuses the call).
  explicit RunningClients(bool usePidfds = true) : usePidfds_(usePidfds) {}

  // Starts a client as startProcess does and keeps it until it has been waited for.
  Result<pid_t> start(const std::string& path, const std::vector<std::string>& arguments,
                      char* const* envp, NullInput& input);

  // A client that has ended, and how (as waitForProcess says).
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
  struct Client {
    pid_t pid;
    Fd pidfd;  // readable once the client has ended; invalid where the kernel gave none
  };

  Ended collect(size_t index);
  std::optional<Ended> waitForAny();

  std::vector<Client> clients_;  // in the order they started
  bool usePidfds_;
};

}  // namespace republish
