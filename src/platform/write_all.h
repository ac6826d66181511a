// Writing a whole buffer to a descriptor.
#pragma once

#include <string_view>

namespace republish {

// Hands `bytes` to the file in one write request and continues after a partial write until
// every byte is written. Returns 0, or the errno value of the write that failed.
int writeAll(int fd, std::string_view bytes);

}  // namespace republish
