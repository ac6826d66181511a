#include "process/child_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <utility>

#include "platform/broken_pipe_guard.h"
#include "platform/c_string.h"
#include "platform/fd.h"
#include "platform/reason_text.h"
#include "process/process_start.h"
#include "process/wait_status.h"

namespace republish {

namespace {

Error startError(const std::string& path, int errnum) {
  return Error{"fork/exec " + path + ": " + reasonText(errnum)};
}

class SpawnFileActions {
 public:
  SpawnFileActions() { initError_ = posix_spawn_file_actions_init(&actions_); }
  ~SpawnFileActions() {
    if (initError_ == 0) posix_spawn_file_actions_destroy(&actions_);
  }
  SpawnFileActions(const SpawnFileActions&) = delete;
  SpawnFileActions& operator=(const SpawnFileActions&) = delete;

  int initError() const { return initError_; }
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
  int initError_;
};

// Spawn attributes that give SIGXFSZ back its default action in the client, when the tool found
// it so: the tool itself ignores it (see prepareProcess).
class SpawnAttributes {
 public:
  SpawnAttributes() {
    initError_ = posix_spawnattr_init(&attributes_);
    initialized_ = initError_ == 0;
    if (!initialized_ || !fileSizeSignalWasAtDefault()) return;
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGXFSZ);
    initError_ = posix_spawnattr_setsigdefault(&attributes_, &defaults);
    if (initError_ == 0) initError_ = posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGDEF);
  }
  ~SpawnAttributes() {
    if (initialized_) posix_spawnattr_destroy(&attributes_);
  }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;

  int initError() const { return initError_; }
  posix_spawnattr_t* get() { return &attributes_; }

 private:
  posix_spawnattr_t attributes_;
  bool initialized_ = false;
  int initError_;
};

}  // namespace

Result<int> NullInput::descriptor() {
  if (fd_.valid()) return fd_.get();
  Fd devNull(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  if (!devNull.valid()) return Error{fileErrorText("open", "/dev/null", errno)};
  if (devNull.get() == STDIN_FILENO) {
    // The tool was started with its input closed. Duplicating a descriptor onto itself changes
    // nothing, and whether posix_spawn then clears close-on-exec differs between C libraries; a
    // copy on another descriptor gives the child its input either way.
    Fd copy(::fcntl(devNull.get(), F_DUPFD_CLOEXEC, STDERR_FILENO + 1));
    if (!copy.valid()) return Error{fileErrorText("open", "/dev/null", errno)};
    devNull = std::move(copy);
  }
  fd_ = std::move(devNull);
  return fd_.get();
}

Result<pid_t> startProcess(const std::string& path, const std::vector<std::string>& arguments,
                           char* const* envp, NullInput& input, ClientStreams streams) {
  // exec would cut such an argument short and run something other than what was asked for.
  if (holdsNul(path)) return startError(path, EINVAL);
  for (const std::string& argument : arguments)
    if (holdsNul(argument)) return startError(path, EINVAL);

  Result<int> inputFd = input.descriptor();
  if (!inputFd) return inputFd.error();

  SpawnFileActions actions;
  if (int error = actions.initError()) return startError(path, error);
  if (int error = posix_spawn_file_actions_adddup2(actions.get(), inputFd.value(), STDIN_FILENO))
    return startError(path, error);
  // Other streams than the tool's own are close-on-exec where they are; as 1 and 2 they stay.
  std::pair<int, int> redirections[] = {{streams.out, STDOUT_FILENO}, {streams.err, STDERR_FILENO}};
  // A stream that is a pipe whose reader has gone (`republish -v 2>&1 | head -3`) would end the
  // client with SIGPIPE at its first line and fail a build that has nothing wrong with it: the
  // client writes to the null device instead. Opened only then, and closed once it is started.
  Fd nullOutput;
  for (auto& [from, to] : redirections) {
    if (!readerHasGone(from)) continue;
    if (!nullOutput.valid()) nullOutput.reset(::open("/dev/null", O_WRONLY | O_CLOEXEC));
    if (nullOutput.valid()) from = nullOutput.get();
  }
  for (auto [from, to] : redirections) {
    if (from == to) continue;
    if (int error = posix_spawn_file_actions_adddup2(actions.get(), from, to))
      return startError(path, error);
  }

  std::vector<char*> argv;
  argv.reserve(arguments.size() + 1);
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  // Only SIGXFSZ is given back its default, and only when the tool was started with it so: a
  // hang-up or interrupt the tool was started with ignored (nohup, a background job) stays ignored
  // in the client too. Without POSIX_SPAWN_SETPGROUP the client stays in the tool's process
  // group, so an interrupt typed at the terminal stops both the build and the run. Standard output
  // and error are simply inherited unless `streams` says otherwise: the client's messages go
  // straight to the terminal (or to the files collecting them), never through the tool's memory.
  SpawnAttributes attributes;
  if (int error = attributes.initError()) return startError(path, error);
  pid_t pid;
  if (int error =
          posix_spawn(&pid, path.c_str(), actions.get(), attributes.get(), argv.data(), envp))
    return startError(path, error);
  return pid;
}

Status processOutcome(int waitStatus) {
  if (WIFEXITED(waitStatus) && WEXITSTATUS(waitStatus) == 0) return {};
  return Error{describeWaitStatus(waitStatus)};
}

}  // namespace republish
