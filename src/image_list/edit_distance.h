// How far apart two short texts are, and the one text a mistyped one was most likely meant to be:
// a key of the list, or a name or name:tag that an operand missed.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace republish {

// The least number of edits that turn `from` into `to`, where an edit inserts, deletes or replaces
// one byte, or swaps two neighbouring ones ("form" is one edit from "from"); no part of the text
// is edited twice. Takes time in proportion to the product of the two lengths.
size_t editDistance(std::string_view from, std::string_view to);

// True when `candidate` may be what `typed` was meant to be: a different text within two edits,
// or within one when either is four bytes or shorter, and never one of a byte or none. Two edits
// turn most short words into each other ("imgs" into "tags"), and a guess that misleads is worse
// than none.
bool isCloseTypo(std::string_view typed, std::string_view candidate);

// The candidates close to a mistyped text, of which a "did you mean" names one only when it is
// the only one: with two that close, either guess may mislead.
class TypoSuggestion {
 public:
  explicit TypoSuggestion(std::string_view typed) : typed_(typed) {}

  // Weighs `candidate`; one given again counts once.
  void consider(std::string_view candidate);

  // The one close candidate, if exactly one was.
  std::optional<std::string> only() const {
    if (ambiguous_ || !found_) return std::nullopt;
    return found_;
  }

 private:
  std::string_view typed_;
  std::optional<std::string> found_;
  bool ambiguous_ = false;
};

}  // namespace republish
