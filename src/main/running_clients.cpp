#include "main/running_clients.h"

#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "build_log/clock.h"
#include "main/wait_status.h"
#include "platform/reason_text.h"

namespace republish {

namespace {

// Through syscall(2) rather than the C library's wrapper, which only recent versions have. The
// descriptor is always close-on-exec, so no client inherits another's.
Fd openPidfd(pid_t pid) {
#ifdef SYS_pidfd_open
  return Fd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
#else
  (void)pid;
  return Fd();
#endif
}

timespec toTimespec(int64_t nanoseconds) {
  return timespec{static_cast<time_t>(nanoseconds / 1'000'000'000),
                  static_cast<long>(nanoseconds % 1'000'000'000)};
}

Status statusOf(int status) {
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
  return Error{describeWaitStatus(status)};
}

}  // namespace

Result<pid_t> RunningClients::start(const std::string& path,
                                    const std::vector<std::string>& arguments, char* const* envp,
                                    NullInput& input) {
  Result<pid_t> started = startProcess(path, arguments, envp, input);
  if (!started) return started;
  Client client{started.value(), usePidfds_ ? openPidfd(started.value()) : Fd()};
  clients_.push_back(std::move(client));
  return started;
}

RunningClients::Ended RunningClients::collect(size_t index) {
  pid_t pid = clients_[index].pid;
  clients_.erase(clients_.begin() + static_cast<ptrdiff_t>(index));
  return Ended{pid, waitForProcess(pid)};
}

// Without process file descriptors: wait for any child at all. A child that is not one of ours
// (the tool can inherit children from the program that exec'ed it) is collected and passed over.
std::optional<RunningClients::Ended> RunningClients::waitForAny() {
  while (true) {
    int status;
    pid_t pid = ::waitpid(-1, &status, 0);
    if (pid < 0) {
      if (errno == EINTR) continue;
      // Someone else collected our clients (SIGCHLD ignored makes the kernel do so): say so for
      // each of them rather than wait forever.
      int error = errno;
      pid_t lost = clients_.front().pid;
      clients_.erase(clients_.begin());
      return Ended{lost, Error{"wait: " + reasonText(error)}};
    }
    for (size_t i = 0; i < clients_.size(); ++i) {
      if (clients_[i].pid != pid) continue;
      clients_.erase(clients_.begin() + static_cast<ptrdiff_t>(i));
      return Ended{pid, statusOf(status)};
    }
  }
}

std::optional<RunningClients::Ended> RunningClients::waitForNext(std::optional<int64_t> deadline) {
  if (clients_.empty()) {
    if (!deadline) return std::nullopt;
    timespec until = toTimespec(*deadline);
    while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
    return std::nullopt;
  }

  bool everyPidfd = true;
  for (const Client& client : clients_) everyPidfd = everyPidfd && client.pidfd.valid();
  if (everyPidfd) {
    std::vector<pollfd> fds;
    for (const Client& client : clients_) fds.push_back(pollfd{client.pidfd.get(), POLLIN, 0});
    while (true) {
      timespec timeout{};
      timespec* limit = nullptr;
      if (deadline) {
        int64_t left = elapsedNanoseconds(*deadline, readClock().monotonicNanoseconds);
        if (left <= 0) return std::nullopt;
        timeout = toTimespec(left);
        limit = &timeout;
      }
      int ready = ::ppoll(fds.data(), fds.size(), limit, nullptr);
      if (ready < 0 && errno != EINTR) break;  // out of kernel memory, say: wait the plain way
      for (size_t i = 0; ready > 0 && i < fds.size(); ++i)
        if (fds[i].revents != 0) return collect(i);
    }
  }
  // A client without a process file descriptor cannot be waited for together with a deadline:
  // a retry then starts when the next client ends, after its time.
  return waitForAny();
}

}  // namespace republish
