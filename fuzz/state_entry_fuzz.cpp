// State file lines as a crash or a hand may leave them. Whatever the bytes, decoding never fails
// any other way than with an error; a line that decodes is written back as one line without a
// line feed that decodes to the same entry, and the first input bytes split into five fields
// round-trip through writing and reading whatever they hold.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/result.h"
#include "state/state_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  republish::Result<republish::StateEntry> decoded = republish::decodeStateEntry(input);
  if (decoded) {
    std::string line = republish::encodeStateEntry(decoded.value());
    if (line.find('\n') != std::string::npos) __builtin_trap();
    republish::Result<republish::StateEntry> again = republish::decodeStateEntry(line);
    if (!again || !(again.value() == decoded.value())) __builtin_trap();
  }

  // Any bytes in the three free fields come back as they were.
  const std::string digest = "sha256:" + std::string(64, '0');
  size_t third = input.size() / 3;
  republish::StateEntry entry{std::string(input.substr(0, third)),
                              std::string(input.substr(third, third)),
                              std::string(input.substr(2 * third)), digest, digest};
  republish::Result<republish::StateEntry> read =
      republish::decodeStateEntry(republish::encodeStateEntry(entry));
  if (!read || !(read.value() == entry)) __builtin_trap();
  return 0;
}
