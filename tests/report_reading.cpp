#include "report_reading.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

#include "log_text.h"
#include "tool_harness.h"

namespace republish::test_support {

std::string digest(char c) {
  return "sha256:" + std::string(64, c);
}

std::string pushedAt(int call) {
  char text[80];
  snprintf(text, sizeof text, "sha256:%064x", call);
  return text;
}

std::vector<std::string> pythonReads(const char* script, const std::string& path) {
  std::vector<std::string> environment;
  for (char** variable = environ; *variable != nullptr; ++variable)
    environment.push_back(*variable);
  ProgramOutcome read =
      runProgram({"/usr/bin/env", "python3", "-c", script, path}, "/", environment);
  EXPECT_EQ(read.exitStatus(), 0) << read.err;
  return lines(read.out);
}

}  // namespace republish::test_support
