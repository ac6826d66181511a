// What a build reports having pushed. Given "--metadata-file <path>", buildx writes a JSON object
// there once the push is done; its "containerimage.digest" is the digest of the manifest (or
// index) it pushed. Learning that from the build itself rather than from a lookup afterwards means
// that someone pushing to the target in between is never taken for our own push.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace republish {

// The most of a metadata file that is read. buildx writes a few hundred bytes (a few KiB with its
// provenance); a file longer than this is no report.
inline constexpr size_t kBuildMetadataLimit = size_t{1} << 20;

// The manifest digest under the key "containerimage.digest" of the JSON object `text`, the last
// one when the key is there twice. Nothing when `text` is not a JSON object, or the value is not
// a string holding a manifest digest.
std::optional<std::string> reportedDigest(std::string_view text);

// The same, read by path from the metadata file a build was given, which is removed then: each
// build reports afresh, and a retry never reads what an earlier attempt left. Nothing when there
// is no file, it cannot be read, or it is longer than kBuildMetadataLimit.
std::optional<std::string> takeReportedDigest(const std::string& path);

}  // namespace republish
