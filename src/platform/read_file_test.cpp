#include "platform/read_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "test_support/scoped_temp_dir.h"

namespace republish {
namespace {

using test_support::ScopedTempDir;

TEST(ReadWholeFile, ReadsEveryByteToTheEnd) {
  ScopedTempDir dir(/*enter=*/true);
  // Larger than any single read, with NUL bytes that must not end it.
  std::string bytes;
  for (int i = 0; i < 300'000; ++i) bytes.push_back(static_cast<char>(i * 7 % 256));
  std::ofstream("images.yaml", std::ios::binary) << bytes;
  std::ofstream("empty.yaml");

  Result<std::string> read = readWholeFile("images.yaml");
  ASSERT_TRUE(read.ok()) << read.error().text;
  EXPECT_EQ(read.value(), bytes);
  Result<std::string> empty = readWholeFile("empty.yaml");
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(empty.value(), "");
}

TEST(ReadWholeFile, OpenAndReadFailuresAreTold) {
  ScopedTempDir dir(/*enter=*/true);
  Result<std::string> missing = readWholeFile("images.yaml");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().text, "open images.yaml: no such file or directory");

  ASSERT_EQ(mkdir("images.yaml", 0755), 0);
  Result<std::string> directory = readWholeFile("images.yaml");
  ASSERT_FALSE(directory.ok());
  EXPECT_EQ(directory.error().text, "read images.yaml: is a directory");
}

}  // namespace
}  // namespace republish
