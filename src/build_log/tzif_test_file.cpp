/*
 * Builds TZif byte strings for tests. headerAndBlock writes one header and data block in the order
 * parseTzif reads them, taking every count from the Block so header and data agree. tzifFile joins
 * a 4-byte-time block, an 8-byte-time block and a footer framed by line feeds. withCount then
 * breaks one count, and writeFile puts bytes on disk.
 */
#include "build_log/tzif_test_file.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

namespace republish::tzif_test {

namespace {

void appendBigEndian(std::string& out, uint64_t value, size_t bytes) {
  // Writes the low `bytes` bytes, most significant first. With 4 bytes a time keeps only its low
  // 32 bits, so -1 becomes ff ff ff ff, which decodeInt32 reads back as -1.
  for (size_t i = bytes; i-- > 0;) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

void append32(std::string& out, uint32_t value) {
  appendBigEndian(out, value, 4);
}

std::string headerAndBlock(char version, const Block& block, size_t timeSize) {
  auto typeCount = static_cast<uint32_t>(block.types.size());
  std::string out = "TZif";                                          // magic
  out.push_back(version);                                            // version
  out.append(15, '\0');                                              // reserved
  // With indicators, both counts equal the type count, the only nonzero value the reader accepts.
  append32(out, block.indicators ? typeCount : 0);                   // isutcnt
  append32(out, block.indicators ? typeCount : 0);                   // isstdcnt
  append32(out, static_cast<uint32_t>(block.leapSeconds.size()));    // leapcnt
  append32(out, static_cast<uint32_t>(block.transitions.size()));    // timecnt
  append32(out, typeCount);                                          // typecnt
  append32(out, static_cast<uint32_t>(block.abbreviations.size()));  // charcnt

  for (const auto& [time, type] : block.transitions) {  // transition times
    appendBigEndian(out, static_cast<uint64_t>(time), timeSize);
  }
  for (const auto& [time, type] : block.transitions) {  // transition types
    out.push_back(static_cast<char>(type));
  }
  for (const Block::Type& type : block.types) {                // local time type records
    append32(out, static_cast<uint32_t>(type.utcOffset));      // utoff
    out.push_back(static_cast<char>(type.isDst));              // isdst
    out.push_back(static_cast<char>(type.abbreviationIndex));  // desigidx
  }
  out += block.abbreviations;                                     // time zone designations
  for (const auto& [time, correction] : block.leapSeconds) {      // leap-second records
    appendBigEndian(out, static_cast<uint64_t>(time), timeSize);  // occurrence
    append32(out, static_cast<uint32_t>(correction));             // correction
  }
  if (block.indicators) {
    // These bytes match isstdcnt and isutcnt, so the reader's dataSize covers them.
    out.append(block.types.size(), '\0');  // standard/wall indicators: all wall
    out.append(block.types.size(), '\0');  // UT/local indicators: all local
  }
  return out;
}

}  // namespace

Block fixedOffset(int32_t utcOffset) {
  Block block;
  block.types = {{utcOffset, 0, 0}};
  block.abbreviations = std::string("ZZZ\0", 4);
  return block;
}

Block slimVersion1Block() {
  Block block;
  block.types = {{0, 0, 0}};
  // A single NUL makes charcnt 1, the least that keeps abbreviation index 0 in range.
  block.abbreviations = std::string(1, '\0');
  return block;
}

std::string version1File(const Block& block) {
  return headerAndBlock('\0', block, 4);
}

std::string tzifFile(char version, const Block& block, std::string_view footer,
                     const Block& version1) {
  std::string out = headerAndBlock(version, version1, 4);
  out += headerAndBlock(version, block, 8);
  out.push_back('\n');
  out += footer;
  out.push_back('\n');
  return out;
}

// `offset` is the count's absolute position in the file, such as the second header's start plus a
// field position.
std::string withCount(std::string bytes, size_t offset, uint32_t value) {
  std::string encoded;
  append32(encoded, value);
  bytes.replace(offset, 4, encoded);
  return bytes;
}

std::string writeFile(const std::string& directory, const std::string& name,
                      std::string_view bytes) {
  std::string path = directory + "/" + name;
  // Creates each directory that a slash in `name` implies, so "a/b" creates directory/a. mkdir
  // failures, such as an existing directory, are ignored, but a failed write aborts.
  for (size_t slash = directory.size() + 1; (slash = path.find('/', slash)) != std::string::npos;
       ++slash) {
    (void)mkdir(path.substr(0, slash).c_str(), 0755);
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) std::abort();
  return path;
}

}  // namespace republish::tzif_test
