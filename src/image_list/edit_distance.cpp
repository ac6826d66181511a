#include "image_list/edit_distance.h"

#include <algorithm>
#include <vector>

namespace republish {
namespace {

constexpr size_t kMostEditsOfATypo = 2;
// Words this long or shorter are a typo one edit away at most.
constexpr size_t kLongestShortWord = 4;

}  // namespace

// The optimal string alignment distance, row by row: distance[j] is the distance from the first
// i bytes of `from` to the first j bytes of `to`, and the two rows before it are kept for swaps.
size_t editDistance(std::string_view from, std::string_view to) {
  std::vector<size_t> beforeLast(to.size() + 1), last(to.size() + 1), row(to.size() + 1);
  for (size_t j = 0; j <= to.size(); ++j) last[j] = j;
  for (size_t i = 1; i <= from.size(); ++i) {
    row[0] = i;
    for (size_t j = 1; j <= to.size(); ++j) {
      size_t replace = last[j - 1] + (from[i - 1] == to[j - 1] ? 0 : 1);
      row[j] = std::min({last[j] + 1, row[j - 1] + 1, replace});
      if (i > 1 && j > 1 && from[i - 1] == to[j - 2] && from[i - 2] == to[j - 1]) {
        row[j] = std::min(row[j], beforeLast[j - 2] + 1);
      }
    }
    std::swap(beforeLast, last);
    std::swap(last, row);
  }
  return last[to.size()];
}

bool isCloseTypo(std::string_view typed, std::string_view candidate) {
  // One edit turns any text of a byte or none into any other.
  if (typed == candidate || std::min(typed.size(), candidate.size()) < 2) return false;
  size_t most =
      std::min(typed.size(), candidate.size()) <= kLongestShortWord ? 1 : kMostEditsOfATypo;
  size_t gap = typed.size() > candidate.size() ? typed.size() - candidate.size()
                                               : candidate.size() - typed.size();
  // No distance is less than the gap in length, and a long text costs its length squared: a list
  // of a hundred thousand names is weighed in a blink.
  return gap <= most && editDistance(typed, candidate) <= most;
}

void TypoSuggestion::consider(std::string_view candidate) {
  if (ambiguous_ || !isCloseTypo(typed_, candidate)) return;
  if (!found_) {
    found_ = std::string(candidate);
  } else if (*found_ != candidate) {
    ambiguous_ = true;
  }
}

}  // namespace republish
