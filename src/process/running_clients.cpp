#include "process/running_clients.h"

#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <utility>

#include "platform/clock.h"
#include "platform/reason_text.h"

namespace republish {

namespace {

timespec toTimespec(int64_t nanoseconds) {
  return timespec{static_cast<time_t>(nanoseconds / kNanosecondsPerSecond),
                  static_cast<long>(nanoseconds % kNanosecondsPerSecond)};
}

// SIGCHLD blocked for as long as it lives, so that a child ending meanwhile stays pending for
// sigtimedwait instead of being discarded (its default action is to ignore it). Only around a
// wait: every client starts with the signal mask the tool was started with.
class ChildSignalBlocked {
 public:
  ChildSignalBlocked() {
    sigemptyset(&childSignal_);
    sigaddset(&childSignal_, SIGCHLD);
    sigprocmask(SIG_BLOCK, &childSignal_, &saved_);
  }
  ~ChildSignalBlocked() { sigprocmask(SIG_SETMASK, &saved_, nullptr); }
  ChildSignalBlocked(const ChildSignalBlocked&) = delete;
  ChildSignalBlocked& operator=(const ChildSignalBlocked&) = delete;

  // Sleeps until a child has ended (or may have) or until `deadline`.
  void waitUntil(int64_t deadline) const {
    int64_t left = elapsedNanoseconds(deadline, readClock().monotonicNanoseconds);
    if (left <= 0) return;
    timespec timeout = toTimespec(left);
    (void)sigtimedwait(&childSignal_, nullptr, &timeout);
  }

 private:
  sigset_t childSignal_;
  sigset_t saved_;
};

}  // namespace

RunningClients::~RunningClients() {
  for (const Client& client : clients_) {
    while (::waitpid(client.pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
}

Result<pid_t> RunningClients::start(const std::string& path,
                                    const std::vector<std::string>& arguments, char* const* envp,
                                    NullInput& input, size_t token, ClockReading startTime,
                                    CollectedStreams collected) {
  clients_.reserve(clients_.size() + 1);
  Result<pid_t> started = startProcess(path, arguments, envp, input, collected.clientStreams());
  if (started) clients_.push_back(Client{started.value(), token, startTime, std::move(collected)});
  return started;
}

std::optional<RunningClients::Ended> RunningClients::collect(bool block, bool& noChildren) {
  noChildren = false;
  int status;
  pid_t pid = ::waitpid(-1, &status, block ? 0 : WNOHANG);
  if (pid == 0) return std::nullopt;
  if (pid < 0) {
    if (errno == EINTR) return std::nullopt;
    noChildren = true;
    if (clients_.empty()) return std::nullopt;
    // Someone else collected our clients (SIGCHLD ignored makes the kernel do so): say so for
    // each of them rather than wait for ever.
    int error = errno;
    Client lost = std::move(clients_.front());
    clients_.erase(clients_.begin());
    return Ended{lost.pid, lost.token, lost.start, Error{"wait: " + reasonText(error)},
                 std::move(lost.collected)};
  }
  // Any child is collected, and one that is not a client of ours (the tool can inherit children
  // from the program that exec'ed it) is passed over.
  auto client = std::find_if(clients_.begin(), clients_.end(),
                             [pid](const Client& c) { return c.pid == pid; });
  if (client == clients_.end()) return std::nullopt;
  Client ended = std::move(*client);
  clients_.erase(client);
  return Ended{pid, ended.token, ended.start, processOutcome(status), std::move(ended.collected)};
}

// Plain waitpid for any child, and sigtimedwait when a retry's deadline bounds the wait. Process
// file descriptors with poll would do the second too, but need Linux 5.3, and the memory checker
// the tests run the tool under (valgrind 3.19, Debian 12's) does not know pidfd_open and says so
// on the tool's standard error for every client.
std::optional<RunningClients::Ended> RunningClients::waitForNext(std::optional<int64_t> deadline) {
  bool noChildren = false;
  if (!deadline) {
    while (!clients_.empty()) {
      if (std::optional<Ended> ended = collect(/*block=*/true, noChildren)) return ended;
    }
    return std::nullopt;
  }

  ChildSignalBlocked blocked;
  while (readClock().monotonicNanoseconds < *deadline) {
    if (std::optional<Ended> ended = collect(/*block=*/false, noChildren)) return ended;
    if (noChildren) {
      // Nothing can end before the deadline: sleep until it.
      timespec until = toTimespec(*deadline);
      while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
      }
      break;
    }
    blocked.waitUntil(*deadline);
  }
  return std::nullopt;
}

}  // namespace republish
