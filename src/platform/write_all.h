// Writing a whole buffer to a descriptor.
#pragma once

#include <cstddef>
#include <string_view>

namespace republish {

// Hands `bytes` to the file in one write request and continues after a partial write until
// every byte is written. A descriptor that does not wait when it is full (O_NONBLOCK, which a
// parent sharing the tool's standard output may have set) is waited for instead, so that output
// is never lost for being faster than its reader. Returns 0, or the errno value of the write that
// failed; `written`, when given, receives how many bytes reached the file either way.
int writeAll(int fd, std::string_view bytes, size_t* written = nullptr);

// Blocks until `fd` can take more bytes, or has failed: for a write that gave EAGAIN.
void waitUntilWritable(int fd);

}  // namespace republish
