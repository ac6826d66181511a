// The texts of image list decoding errors. Each starts with "yaml: ", since the run writes it
// after "Error parsing YAML: ".
#pragma once

#include <string>
#include <string_view>

namespace republish {

inline constexpr std::string_view kUnmarshalErrorsHeading = "yaml: unmarshal errors:";
inline constexpr std::string_view kMergeValueError =
    "yaml: map merge requires map or sequence of maps as the value";
inline constexpr std::string_view kInvalidBase64Error =
    "yaml: !!binary value contains invalid base64 data";
inline constexpr std::string_view kExcessiveAliasingError =
    "yaml: document contains excessive aliasing";
// Memory ran out, in libyaml or in the decoding, or the input is past what 32-bit offsets reach:
// either way the list is more than this machine can decode.
inline constexpr std::string_view kDocumentTooLargeError = "yaml: document is too large";

// One entry of the type-error list, with its leading line feed and indent:
// "\n  line 3: cannot unmarshal !!str `linux/a...` into list of texts". `kind` is "!!seq" or
// "!!map" for an untagged collection, which then shows no value; every other kind shows `value`
// in backquotes, cut to 7 bytes and "..." when longer than 10.
std::string typeErrorEntry(size_t line, std::string_view kind, std::string_view value,
                           std::string_view expected);

// "yaml: cannot decode !!str `abc` as a !!int"
std::string cannotDecodeError(std::string_view kind, std::string_view text, std::string_view tag);

// "yaml: anchor 'name' value contains itself"
std::string recursiveAliasError(std::string_view anchor);

}  // namespace republish
