#include "state/digest_answer.h"

#include <gtest/gtest.h>

namespace republish {
namespace {

const std::string kDigest = "sha256:" + std::string(64, 'a');

TEST(DigestAnswer, OnlyOneLineWithOneSha256DigestFromASuccessfulClientIsADigest) {
  EXPECT_EQ(digestAnswer({}, kDigest + "\n"), kDigest);
  EXPECT_EQ(digestAnswer({}, kDigest), kDigest);
  EXPECT_EQ(
      digestAnswer({}, "sha256:0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"),
      "sha256:0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");

  const std::string notAnswers[] = {
      "",
      "\n",
      kDigest + "\n\n",
      kDigest + "\r\n",
      "warning: something\n" + kDigest + "\n",
      kDigest + "\n" + kDigest + "\n",
      " " + kDigest,
      kDigest + " ",
      "sha256:" + std::string(63, 'a'),
      "sha256:" + std::string(65, 'a'),
      "sha256:" + std::string(64, 'A'),
      "sha256:" + std::string(63, 'a') + "g",
      "sha512:" + std::string(64, 'a'),
      std::string(64, 'a'),
      kDigest.substr(0, 10) + std::string(1, '\0') + kDigest.substr(11),
  };
  for (const std::string& output : notAnswers)
    EXPECT_EQ(digestAnswer({}, output), std::nullopt) << output;
  // The right line from a client that failed is no answer either.
  EXPECT_EQ(digestAnswer(Error{"exit status 1"}, kDigest + "\n"), std::nullopt);
}

}  // namespace
}  // namespace republish
