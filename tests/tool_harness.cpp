#include "tool_harness.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <regex>
#include <sstream>

namespace republish::test_support {

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

void writeFile(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

bool exists(const std::string& path) {
  return access(path.c_str(), F_OK) == 0;
}

std::string masked(const std::string& log) {
  static const std::regex kTimestamp(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)");
  static const std::regex kDuration(
      "(Duration: |Total execution time: )(\\d+h)?(\\d+m)?\\d+(\\.\\d+)?(ns|\xC2\xB5s|ms|s)\n");
  std::string text = std::regex_replace(log, kTimestamp, "<T>");
  return std::regex_replace(text, kDuration, "$1<D>\n");
}

std::vector<std::string> toolCommand(const std::string& binary) {
  std::vector<std::string> words;
  if (const char* wrapper = std::getenv("REPUBLISH_TOOL_WRAPPER")) {
    std::istringstream in(wrapper);
    for (std::string word; in >> word;) words.push_back(word);
  }
  words.push_back(binary);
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

namespace {

std::string readBack(int fd) {
  std::string bytes;
  char buffer[4096];
  for (ssize_t n; (n = pread(fd, buffer, sizeof buffer, static_cast<off_t>(bytes.size()))) > 0;)
    bytes.append(buffer, static_cast<size_t>(n));
  close(fd);
  return bytes;
}

}  // namespace

ProgramOutcome runProgram(const std::vector<std::string>& command, const std::string& directory,
                          const std::vector<std::string>& environment) {
  std::vector<std::string> words = command, entries = environment;
  std::vector<char*> argv, envp;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  for (std::string& entry : entries) envp.push_back(entry.data());
  envp.push_back(nullptr);
  // In memory, so that nothing appears in any directory a test looks at.
  int out = memfd_create("out", MFD_CLOEXEC), err = memfd_create("err", MFD_CLOEXEC);
  ProgramOutcome outcome;
  if (out < 0 || err < 0) return outcome;

  pid_t pid = fork();
  if (pid == 0) {
    int in = open("/dev/null", O_RDONLY);
    if (in < 0 || chdir(directory.c_str()) != 0) _exit(120);
    if (dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(121);
    close_range(3, ~0U, 0);
    execve(argv[0], argv.data(), envp.data());
    _exit(123);
  }
  int status = 0;
  if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status))
    outcome.exitStatus = WEXITSTATUS(status);
  outcome.out = readBack(out);
  outcome.err = readBack(err);
  return outcome;
}

std::vector<std::string> logNamesNearNow() {
  std::vector<std::string> names;
  for (time_t when : {time(nullptr), time(nullptr) + 86400}) {
    char name[32];
    struct tm utc;
    strftime(name, sizeof name, "build_%Y%m%d.log", gmtime_r(&when, &utc));
    names.push_back(name);
  }
  return names;
}

}  // namespace republish::test_support
