// The counts that stop a document whose aliases make decoding out of proportion: a few lines of
// nested aliases can otherwise stand for billions of values.
#pragma once

#include <cstddef>
#include <cstdint>

namespace republish {

// How large a share of the decoded nodes may have been reached through aliases, for a document
// that has decoded `decoded` nodes so far: 0.99 up to 400 000 nodes, 0.10 from 4 000 000 on,
// falling linearly in between.
double allowedAliasRatio(uint64_t decoded);

class AliasingCounter {
 public:
  // `inputSize` is the length of the input the document was read from.
  explicit AliasingCounter(size_t inputSize);

  // Counts one decoded node (a node reached again through an alias counts again). `expanding`
  // tells whether an alias is being expanded, and `bytes` how many text bytes the node holds.
  // Returns false once the document has too much aliasing.
  bool count(bool expanding, size_t bytes) {
    ++decoded_;
    if (expanding) {
      ++aliased_;
      aliasedBytes_ += bytes;
    }
    return !((aliased_ > 100 && decoded_ > 1000 &&
              static_cast<double>(aliased_) / static_cast<double>(decoded_) >
                  allowedAliasRatio(decoded_)) ||
             aliasedBytes_ > aliasedBytesLimit_);
  }

  uint64_t decoded() const { return decoded_; }
  uint64_t aliased() const { return aliased_; }

 private:
  uint64_t decoded_ = 0;       // every node decoded
  uint64_t aliased_ = 0;       // the nodes decoded while an alias was expanded
  uint64_t aliasedBytes_ = 0;  // their text bytes
  uint64_t aliasedBytesLimit_;
};

}  // namespace republish
