// The build log as the tests of the binary compare it: timestamps and durations masked, the text
// split into records, and the summary that ends a run.
#pragma once

#include <string>
#include <vector>

namespace republish::test_support {

// Timestamps (the runs use TZ=UTC) and durations vary; everything else in a log is exact. Both
// become <T> and <D>.
std::string masked(const std::string& log);

// The lines of `text`, each without its line feed; an unfinished last line is left out.
std::vector<std::string> lines(const std::string& text);

// The lines of `text` in sorted order: what several clients at once write, in whatever order
// they end.
std::vector<std::string> sortedLines(const std::string& text);

// The completion summary, masked, with its two counts.
std::string summary(int images, int tags);

// "build_<YYYYMMDD>.log" for the UTC date (the runs use TZ=UTC) now and a day later, so that a
// test can prepare the log of a run that starts just after midnight too.
std::vector<std::string> logNamesNearNow();

}  // namespace republish::test_support
