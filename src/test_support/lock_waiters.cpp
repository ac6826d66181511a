#include "test_support/lock_waiters.h"

#include <time.h>

#include <fstream>
#include <sstream>
#include <string>

namespace republish::test_support {

namespace {

// Whether /proc/locks lists `pid` among the waiters for an flock lock: "1: -> FLOCK  ADVISORY
// WRITE <pid> <device>:<inode> 0 EOF", the arrow marking a waiter.
bool listedAsWaiting(pid_t pid) {
  std::ifstream locks("/proc/locks");
  for (std::string line; std::getline(locks, line);) {
    std::istringstream words(line);
    std::string number, arrow, kind, advisory, access;
    pid_t owner = 0;
    if (words >> number >> arrow >> kind >> advisory >> access >> owner && arrow == "->" &&
        kind == "FLOCK" && owner == pid)
      return true;
  }
  return false;
}

// Whether `pid` has ended: a child not yet waited for shows as a zombie.
bool ended(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(stat, text)) return true;
  size_t close = text.rfind(')');
  return close == std::string::npos || text.compare(close, 3, ") Z") == 0;
}

}  // namespace

bool waitUntilWaitingForLock(pid_t pid) {
  constexpr struct timespec kPause = {0, 5'000'000};
  for (int waited = 0; waited < 60'000; waited += 5) {
    if (listedAsWaiting(pid)) return true;
    if (ended(pid)) return false;
    nanosleep(&kPause, nullptr);
  }
  return false;
}

}  // namespace republish::test_support
