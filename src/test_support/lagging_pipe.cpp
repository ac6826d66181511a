#include "test_support/lagging_pipe.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace republish::test_support {

namespace {

// Waits until the pipe holds `capacity` bytes or has no writer left.
void waitUntilFull(int reader, int capacity) {
  for (;;) {
    int held = 0;
    if (::ioctl(reader, FIONREAD, &held) != 0 || held >= capacity) return;
    pollfd hangUp{reader, 0, 0};
    if (::poll(&hangUp, 1, 0) > 0 && (hangUp.revents & POLLHUP) != 0) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace

LaggingPipe::LaggingPipe() {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return;
  reader_ = ends[0];
  writer_ = ends[1];
  ::fcntl(writer_, F_SETFL, ::fcntl(writer_, F_GETFL) | O_NONBLOCK);
  const int capacity = ::fcntl(reader_, F_GETPIPE_SZ);
  thread_ = std::thread([this, capacity] {
    waitUntilFull(reader_, capacity);
    char buffer[65536];
    for (;;) {
      ssize_t n = ::read(reader_, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      read_.append(buffer, static_cast<size_t>(n));
    }
  });
}

LaggingPipe::~LaggingPipe() {
  (void)finish();
}

std::string LaggingPipe::finish() {
  if (writer_ >= 0) ::close(writer_);
  writer_ = -1;
  if (thread_.joinable()) thread_.join();
  if (reader_ >= 0) ::close(reader_);
  reader_ = -1;
  return read_;
}

}  // namespace republish::test_support
