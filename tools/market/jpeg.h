#pragma once
// Pictures for the local marketplace: real baseline JPEG files, drawn from a seed so that the same
// item always gets the same picture, and different items different ones.

#include <cstdint>
#include <string>
#include <vector>

namespace luxi::market {

// A baseline JPEG (YCbCr, no subsampling) of an RGB image: rows top to bottom, 3 bytes a pixel.
// Empty when the size is not positive or the pixels do not fill it.
std::string encodeJpeg(const std::vector<std::uint8_t>& rgb, int width, int height);

// A size x size product picture drawn from the seed: a gradient, stripes and a disc whose colours
// and placement depend on the seed only, so the small and the large picture of one seed look alike.
std::string drawPicture(std::uint64_t seed, int size);

}  // namespace luxi::market
