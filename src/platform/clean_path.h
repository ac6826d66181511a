// Lexical path cleaning: the shortest path naming the same file as the input would, worked out
// from the text alone without consulting the file system.
#pragma once

#include <string>
#include <string_view>

namespace republish {

// Collapses runs of "/", drops "." elements, lets each ".." remove the element before it (a ".."
// with nothing before it stays in a relative path and is dropped at the root), drops a trailing
// "/", and turns an empty result into ".". Only elements that are exactly "." or ".." are special.
std::string cleanPath(std::string_view path);

}  // namespace republish
