// A file descriptor owned by exactly one object, closed when that object goes away.
#pragma once

namespace republish {

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { reset(); }

  Fd(Fd&& other) noexcept : fd_(other.release()) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }

  // Gives up ownership without closing.
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

  // Closes the descriptor held (if any) and takes `fd` instead.
  void reset(int fd = -1);

  // Closes now and returns 0, or the errno value of a failed close. The descriptor is gone
  // either way: Linux releases it even when close reports an error.
  int close();

 private:
  int fd_ = -1;
};

}  // namespace republish
