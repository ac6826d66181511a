#include "image_list/aliasing_counter.h"

namespace republish {
namespace {

// The node counts bound how many values aliases may stand for, not how long the texts copied
// out of them are: one long text shared by many aliases would grow memory and time with the
// square of the input. So the bytes copied through aliases are bounded too, far above what
// sharing platform lists or image defaults ever needs.
constexpr uint64_t kAliasedBytesAllowance = uint64_t{64} << 20;
constexpr uint64_t kAliasedBytesPerInputByte = 16;

}  // namespace

double allowedAliasRatio(uint64_t decoded) {
  constexpr double kLow = 400'000;
  constexpr double kHigh = 4'000'000;
  if (decoded <= kLow) return 0.99;
  if (decoded >= kHigh) return 0.10;
  return 0.99 - 0.89 * ((static_cast<double>(decoded) - kLow) / (kHigh - kLow));
}

AliasingCounter::AliasingCounter(size_t inputSize)
    : aliasedBytesLimit_(kAliasedBytesAllowance + kAliasedBytesPerInputByte * inputSize) {}

}  // namespace republish
