#include "tool_harness.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <sstream>
#include <utility>

namespace republish::test_support {

std::vector<std::string> toolCommand(const std::vector<std::string>& arguments) {
  std::vector<std::string> words;
  if (const char* wrapper = std::getenv("REPUBLISH_TOOL_WRAPPER")) {
    std::istringstream in(wrapper);
    for (std::string word; in >> word;) words.push_back(word);
  }
  words.push_back(REPUBLISH_BINARY);
  words.insert(words.end(), arguments.begin(), arguments.end());
  return words;
}

bool toolIsWrapped() {
  const char* wrapper = std::getenv("REPUBLISH_TOOL_WRAPPER");
  return wrapper != nullptr && *wrapper != '\0';
}

bool toolIsSlowed() {
#ifdef REPUBLISH_SANITIZED_BUILD
  return true;
#else
  return toolIsWrapped();
#endif
}

int exitStatusOf(int waitStatus) {
  return WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : -1;
}

int killingSignalOf(int waitStatus) {
  return WIFSIGNALED(waitStatus) ? WTERMSIG(waitStatus) : 0;
}

namespace {

// In memory, so that nothing appears in any directory a test looks at.
Fd memoryFile(const char* name) {
  return Fd(memfd_create(name, MFD_CLOEXEC));
}

// The same, for what the tool and its clients write, several at once: appended, since a memory
// file's shared offset is not advanced atomically, and two clients writing at the same moment
// would otherwise write over each other's lines.
Fd outputFile(const char* name) {
  Fd file = memoryFile(name);
  if (file.valid()) fcntl(file.get(), F_SETFL, fcntl(file.get(), F_GETFL) | O_APPEND);
  return file;
}

std::string readBack(const Fd& file) {
  std::string bytes;
  char buffer[4096];
  for (ssize_t n;
       (n = pread(file.get(), buffer, sizeof buffer, static_cast<off_t>(bytes.size()))) > 0;)
    bytes.append(buffer, static_cast<size_t>(n));
  return bytes;
}

}  // namespace

RunningProgram::RunningProgram(pid_t pid, Fd out, Fd err)
    : pid_(pid), out_(std::move(out)), err_(std::move(err)) {}

RunningProgram::RunningProgram(RunningProgram&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      out_(std::move(other.out_)),
      err_(std::move(other.err_)) {}

RunningProgram::~RunningProgram() {
  if (pid_ <= 0) return;
  kill(-pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
}

ProgramOutcome RunningProgram::finish() {
  ProgramOutcome outcome;
  if (pid_ <= 0) {
    ADD_FAILURE() << "the program was never started";
    return outcome;
  }
  EXPECT_EQ(waitpid(pid_, &outcome.waitStatus, 0), pid_);
  pid_ = -1;
  outcome.out = readBack(out_);
  outcome.err = readBack(err_);
  return outcome;
}

RunningProgram startProgram(const std::vector<std::string>& command, const std::string& directory,
                            const std::vector<std::string>& environment,
                            const StartOptions& options) {
  std::vector<std::string> words = command, entries = environment;
  std::vector<char*> argv, envp;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  for (std::string& entry : entries) envp.push_back(entry.data());
  envp.push_back(nullptr);
  Fd out = outputFile("out"), err = outputFile("err"), text;
  EXPECT_TRUE(out.valid() && err.valid());
  if (options.input == Input::kText) {
    const std::string kLine = "input meant for the tool, not for its children\n";
    text = memoryFile("in");
    EXPECT_EQ(pwrite(text.get(), kLine.data(), kLine.size(), 0),
              static_cast<ssize_t>(kLine.size()));
  }

  pid_t pid = fork();
  if (pid == 0) {
    int in = options.input == Input::kText         ? text.get()
             : options.input == Input::kNullDevice ? open("/dev/null", O_RDONLY)
                                                   : -1;
    if (chdir(directory.c_str()) != 0) _exit(120);
    if (dup2(options.output >= 0 ? options.output : out.get(), 1) < 0 ||
        dup2(options.error >= 0 ? options.error : err.get(), 2) < 0)
      _exit(121);
    if (options.input == Input::kClosed) {
      close(0);
    } else if (in < 0 || dup2(in, 0) < 0) {
      _exit(122);
    }
    // A group of its own, as a shell job has: a test can interrupt the program and its children
    // together, and see that the children stay in it.
    if (setpgid(0, 0) != 0) _exit(124);
    signal(SIGHUP, SIG_DFL);
    signal(SIGINT, SIG_DFL);
    close_range(3, ~0U, 0);
    if (options.prepare) options.prepare();
    execve(argv[0], argv.data(), envp.data());
    _exit(123);
  }
  EXPECT_GT(pid, 0);
  // Here too, so that the group exists whenever the program is killed with it.
  if (pid > 0) setpgid(pid, pid);
  return RunningProgram(pid, std::move(out), std::move(err));
}

ProgramOutcome runProgram(const std::vector<std::string>& command, const std::string& directory,
                          const std::vector<std::string>& environment,
                          const StartOptions& options) {
  return startProgram(command, directory, environment, options).finish();
}

}  // namespace republish::test_support
