// What a full disk does to a write, without filling a disk: a file-size limit, with the signal
// it raises ignored so that writes past it fail with EFBIG instead.
#pragma once

#include <sys/resource.h>

#include <functional>

namespace republish::test_support {

// Runs `body` with every file limited to `bytes`, then puts the limit and the signal back as they
// were. False, with `body` not run, when the limit could not be set.
bool withFileSizeLimit(rlim_t bytes, const std::function<void()>& body);

}  // namespace republish::test_support
