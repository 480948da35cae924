#pragma once
// Pictures for the local marketplace: real baseline JPEG files, drawn from a seed so that the same
// item always gets the same picture, and different items different ones.

#include <cstdint>
#include <string>

namespace luxi::market {

// A size x size product picture drawn from the seed: a gradient, stripes and a disc whose colours
// and placement depend on the seed only, so the small and the large picture of one seed look alike.
// The JPEG bytes are the same on every call (libjpeg-turbo, fixed quality, no subsampling); empty
// when the size is not positive or the encoder fails.
std::string drawPicture(std::uint64_t seed, int size);

}  // namespace luxi::market
