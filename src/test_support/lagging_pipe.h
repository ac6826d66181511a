// A reader that falls behind: for tests of writing to a standard output that does not wait.
#pragma once

#include <string>
#include <thread>

namespace republish::test_support {

// A pipe whose writing end does not wait when the pipe is full (O_NONBLOCK, as a parent sharing
// its standard output may leave it), read by a thread that reads nothing until the pipe is full,
// so that a writer of more than a pipe's worth certainly finds it full, and then everything to
// the end. Both ends are close-on-exec.
class LaggingPipe {
 public:
  LaggingPipe();
  ~LaggingPipe();
  LaggingPipe(const LaggingPipe&) = delete;
  LaggingPipe& operator=(const LaggingPipe&) = delete;

  // The writing end; -1 when the pipe could not be made.
  int writer() const { return writer_; }

  // Closes the writing end (a child given a copy must have closed its own too) and returns all
  // that was read.
  std::string finish();

 private:
  int reader_ = -1;
  int writer_ = -1;
  std::string read_;
  std::thread thread_;
};

}  // namespace republish::test_support
