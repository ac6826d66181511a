#include "workspace.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <system_error>
#include <thread>

#include "log_text.h"
#include "test_support/files.h"

namespace republish::test_support {

Workspace::Workspace()
    : temporary_(std::make_unique<ScopedTempDir>()), directory_(temporary_->path()) {
  addStandIn();
}

Workspace::Workspace(std::string directory) : directory_(std::move(directory)) {
  EXPECT_EQ(mkdir(directory_.c_str(), 0755), 0) << directory_;
  addStandIn();
}

void Workspace::addStandIn() {
  EXPECT_EQ(mkdir(path("bin").c_str(), 0755), 0);
  EXPECT_EQ(mkdir(path("records").c_str(), 0755), 0);
  installDocker("bin");
  // Only the stand-in on PATH: a real docker on the machine must never be reached.
  environment = {"PATH=" + path("bin"), "TZ=UTC", "FAKE_DOCKER_RECORDS=" + path("records")};
}

void Workspace::installDocker(const std::string& directory) const {
  EXPECT_EQ(symlink(FAKE_DOCKER, path(directory + "/docker").c_str()), 0) << directory;
}

RunningProgram Workspace::start(const std::vector<std::string>& extraArguments,
                                const StartOptions& options) const {
  std::vector<std::string> words = arguments;
  words.insert(words.end(), extraArguments.begin(), extraArguments.end());
  return startProgram(toolCommand(words), directory_, environment, options);
}

ProgramOutcome Workspace::run(const std::vector<std::string>& extraArguments,
                              const StartOptions& options) const {
  return start(extraArguments, options).finish();
}

int Workspace::calls() const {
  int count = 0;
  while (exists(path("records/" + std::to_string(count + 1)))) ++count;
  return count;
}

std::string Workspace::record(int call, const std::string& name) const {
  return readFile(path("records/" + std::to_string(call) + "/" + name));
}

std::vector<std::string> Workspace::recordList(int call, const std::string& name) const {
  std::vector<std::string> entries;
  std::string bytes = record(call, name);
  for (size_t start = 0, end; (end = bytes.find('\0', start)) != std::string::npos; start = end + 1)
    entries.push_back(bytes.substr(start, end - start));
  return entries;
}

std::vector<pid_t> Workspace::waitForBlockedCalls(int count, int calls) const {
  std::vector<pid_t> blocked;
  for (int i = 0; i < 6000; ++i) {
    blocked.clear();
    for (int call = 1; call <= calls; ++call) {
      std::string waiting = path("records/" + std::to_string(call) + "/waiting");
      if (exists(waiting)) blocked.push_back(std::stoi(readFile(waiting)));
    }
    if (static_cast<int>(blocked.size()) >= count) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return blocked;
}

void Workspace::release() const {
  writeFile(path("records/release"), "");
}

std::vector<std::string> Workspace::logNames() const {
  std::vector<std::string> names;
  std::error_code error;
  for (std::filesystem::directory_iterator it(directory_, error), end; !error && it != end;
       it.increment(error)) {
    std::string name = it->path().filename().string();
    std::error_code typeError;
    if (name.starts_with("build_") && !it->is_directory(typeError)) names.push_back(name);
  }
  std::sort(names.begin(), names.end());  // build_<YYYYMMDD>.log: by day
  return names;
}

std::string Workspace::rawLog() const {
  std::string text;
  for (const std::string& name : logNames()) text += readFile(path(name));
  return text;
}

std::string Workspace::log() const {
  return masked(rawLog());
}

std::string Workspace::takeLog() const {
  std::string text = log();
  removeLogs();
  return text;
}

void Workspace::removeLogs() const {
  for (const std::string& name : logNames()) unlink(path(name).c_str());
}

}  // namespace republish::test_support
