// How far apart two short texts are, for suggesting the key that a mistyped one was meant to be.
#pragma once

#include <cstddef>
#include <string_view>

namespace republish {

// The least number of edits that turn `from` into `to`, where an edit inserts, deletes or replaces
// one byte, or swaps two neighbouring ones ("form" is one edit from "from"); no part of the text
// is edited twice. Takes time in proportion to the product of the two lengths.
size_t editDistance(std::string_view from, std::string_view to);

}  // namespace republish
