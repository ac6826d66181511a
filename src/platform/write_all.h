// Writing a whole buffer to a descriptor.
#pragma once

#include <cstddef>
#include <string_view>

namespace republish {

// Hands `bytes` to the file in one write request and continues after a partial write until
// every byte is written. Returns 0, or the errno value of the write that failed; `written`, when
// given, receives how many bytes reached the file either way.
int writeAll(int fd, std::string_view bytes, size_t* written = nullptr);

}  // namespace republish
