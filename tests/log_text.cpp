#include "log_text.h"

#include <algorithm>
#include <ctime>
#include <regex>

namespace republish::test_support {

std::string masked(const std::string& log) {
  static const std::regex kTimestamp(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)");
  static const std::regex kDuration(
      "(Duration: |Total execution time: )(\\d+h)?(\\d+m)?\\d+(\\.\\d+)?(ns|\xC2\xB5s|ms|s)\n");
  std::string text = std::regex_replace(log, kTimestamp, "<T>");
  return std::regex_replace(text, kDuration, "$1<D>\n");
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    result.push_back(text.substr(start, end - start));
  return result;
}

std::vector<std::string> sortedLines(const std::string& text) {
  std::vector<std::string> result = lines(text);
  std::sort(result.begin(), result.end());
  return result;
}

std::string summary(int images, int tags) {
  return "Build completed at: <T>\nTotal images built: " + std::to_string(images) +
         "\nTotal tags processed: " + std::to_string(tags) + "\nTotal execution time: <D>\n";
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
