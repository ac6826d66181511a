#include "state/build_metadata.h"

#include <fcntl.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "platform/fd.h"
#include "platform/manifest_digest.h"
#include "platform/read_file.h"

namespace republish {

namespace {

constexpr std::string_view kDigestKey = "containerimage.digest";

// Reads the events of the parse and keeps only the one value wanted, so that a file of deep
// nesting costs no more memory than the file itself, whatever it holds.
class DigestFinder {
 public:
  using json = nlohmann::json;

  bool null() { return scalar(); }
  bool boolean(bool) { return scalar(); }
  bool number_integer(json::number_integer_t) { return scalar(); }
  bool number_unsigned(json::number_unsigned_t) { return scalar(); }
  bool number_float(json::number_float_t, const json::string_t&) { return scalar(); }
  bool binary(json::binary_t&) { return scalar(); }
  bool string(json::string_t& text) {
    if (atKey_) digest_ = std::move(text);
    atKey_ = false;
    return true;
  }
  bool start_object(std::size_t) {
    if (depth_ == 0) topIsObject_ = true;
    return open();
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(); }
  bool end_array() { return close(); }
  bool key(json::string_t& name) {
    atKey_ = depth_ == 1 && name == kDigestKey;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    return false;
  }

  // The value of the key's last occurrence at the top, when the top is an object and that value
  // is a string.
  std::optional<std::string> digest() && {
    if (!topIsObject_) return std::nullopt;
    return std::move(digest_);
  }

 private:
  // The key's value is the event right after it; one that is no string takes back what an
  // earlier occurrence said.
  bool scalar() {
    if (atKey_) digest_.reset();
    atKey_ = false;
    return true;
  }
  bool open() {
    scalar();
    ++depth_;
    return true;
  }
  bool close() {
    --depth_;
    return true;
  }

  int depth_ = 0;
  bool atKey_ = false;  // the last event was the wanted key at the top
  bool topIsObject_ = false;
  std::optional<std::string> digest_;
};

}  // namespace

std::optional<std::string> reportedDigest(std::string_view text) {
  DigestFinder finder;
  if (!nlohmann::json::sax_parse(text, &finder)) return std::nullopt;
  std::optional<std::string> digest = std::move(finder).digest();
  if (!digest || !isManifestDigest(*digest)) return std::nullopt;
  return digest;
}

std::optional<std::string> takeReportedDigest(const std::string& path) {
  Fd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!file.valid()) return std::nullopt;
  (void)::unlink(path.c_str());
  Result<std::string> text = readToEnd(file.get(), path, kBuildMetadataLimit);
  if (!text || text.value().size() > kBuildMetadataLimit) return std::nullopt;
  return reportedDigest(text.value());
}

}  // namespace republish
