#include "tool_harness.h"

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
