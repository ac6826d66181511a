#include "run/quota_refusal.h"

#include <gtest/gtest.h>

#include <string>

namespace republish {
namespace {

TEST(QuotaRefusalTest, BothWordsOnOneLineInAnyCase) {
  const std::string kManifest =
      "ERROR: failed to resolve source metadata for docker.io/library/alpine:3.20: unexpected "
      "status code https://registry-1.docker.io/v2/library/alpine/manifests/3.20: 429 Too Many "
      "Requests";
  struct Case {
    std::string text;
    bool refusal;
  } cases[] = {
      // Docker Hub, signed in and not, as buildx passes the registry's message on.
      {kManifest + " - Server message: toomanyrequests: You have reached your pull rate limit. "
                   "You may increase the limit by authenticating and upgrading: "
                   "https://www.docker.com/increase-rate-limit\n",
       true},
      {"#3 ERROR: " + kManifest +
           " - Server message: toomanyrequests: You have reached your "
           "unauthenticated pull rate limit. "
           "https://www.docker.com/increase-rate-limit\n",
       true},
      // Any case, the line found among others, a last line without its line feed.
      {"TOOMANYREQUESTS: Rate Limit exceeded\n", true},
      {"#1 building\n#2 toomanyrequests: pull rate limit reached\n#3 done\n", true},
      {"step 1\ntoomanyrequests: rate limit", true},
      // A 429 without the quota's words: a passing refusal, retried.
      {kManifest + "\n", false},
      {"ERROR: toomanyrequests: Too Many Requests.\n", false},
      {"rate limit: 100 pulls per 6 hours\n", false},
      // The two words on different lines are no refusal.
      {"toomanyrequests\nrate limit\n", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(holdsQuotaRefusal(c.text), c.refusal) << c.text;
}

TEST(QuotaRefusalTest, OnlyTheWindowIsSearched) {
  const std::string kRefusal = "toomanyrequests: You have reached your pull rate limit.\n";
  const std::string kFiller = std::string(kQuotaRefusalWindow - 30, 'x') + "\n";
  // Ending inside the window: found; beginning past it: not; cut off by it: "rate limit" is gone.
  EXPECT_TRUE(
      holdsQuotaRefusal(std::string(kQuotaRefusalWindow - kRefusal.size(), '\n') + kRefusal));
  EXPECT_FALSE(holdsQuotaRefusal(std::string(kQuotaRefusalWindow, '\n') + kRefusal));
  EXPECT_FALSE(holdsQuotaRefusal(kFiller + kRefusal));
}

}  // namespace
}  // namespace republish
