// Realistic image lists of a chosen size, for the decoder's benchmarks.
#pragma once

#include <cstddef>
#include <string>

namespace republish {

// An image list of at least `bytes` bytes: images with a source, each with tags carrying two
// to four platforms, written in the mix of block and flow style, quoted and plain texts that
// hand-written lists use.
std::string generateImageList(size_t bytes);

// Mappings that each merge the one before twice, `levels` deep, merged into an image: 2^levels
// merges if the aliasing were not stopped.
std::string generateAliasBomb(int levels);

// A value nested `levels` deep in block sequences, under the target.
std::string generateDeepNesting(int levels);

}  // namespace republish
