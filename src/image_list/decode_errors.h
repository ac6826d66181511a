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

// A run's text of a problem without its "yaml: " and its "line N: ", as --check shows it after the
// place: "found incompatible YAML document".
std::string_view withoutYamlPlace(std::string_view text);

// What a value must be, where the decoding found one of another kind: in the words of a run's
// type error and in those of --check.
struct ExpectedValue {
  std::string_view runWords;    // "list of texts"
  std::string_view checkWords;  // "'platforms' must be a list such as [linux/amd64]"
};

inline constexpr ExpectedValue kExpectedKey{"text", "a key must be a text"};
inline constexpr ExpectedValue kExpectedTarget{
    "text", "'target' must be a text such as registry.example.com/mirror"};
inline constexpr ExpectedValue kExpectedName{"text", "'name' must be a text such as nginx"};
inline constexpr ExpectedValue kExpectedFrom{
    "text", "'from' must be a text such as docker.io/library/nginx"};
inline constexpr ExpectedValue kExpectedTagText{"text", "'tag' must be a text such as \"1.27\""};
inline constexpr ExpectedValue kExpectedDigest{
    "text", "'digest' must be a text such as sha256:<64 hexadecimal digits>"};
inline constexpr ExpectedValue kExpectedPlatform{"text",
                                                 "a platform must be a text such as linux/amd64"};
inline constexpr ExpectedValue kExpectedPlatforms{
    "list of texts", "'platforms' must be a list such as [linux/amd64]"};
inline constexpr ExpectedValue kExpectedImages{
    "list of images", "'images' must be a list of images, each starting with '- name:'"};
inline constexpr ExpectedValue kExpectedTags{
    "list of tags", "'tags' must be a list of tags, each starting with '- tag:'"};
inline constexpr ExpectedValue kExpectedConfig{
    "config", "the list must be a mapping with 'target' and 'images'"};
inline constexpr ExpectedValue kExpectedImage{"image",
                                              "an image must be a mapping with 'name' and 'tags'"};
inline constexpr ExpectedValue kExpectedTag{"tag",
                                            "a tag must be a mapping with 'tag' and 'platforms'"};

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
