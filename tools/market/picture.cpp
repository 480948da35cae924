#include "market/picture.h"

#include <turbojpeg.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace luxi::market {
namespace {

constexpr int kQuality = 85;

std::uint64_t mix(std::uint64_t& state) {
  std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// Rows top to bottom, 3 bytes a pixel. Baseline JPEG without subsampling, so the colour edges of
// a small picture stay where they were drawn.
std::string encodeJpeg(const std::vector<unsigned char>& rgb, int width, int height) {
  tjhandle encoder = tjInitCompress();
  if (!encoder) return {};
  unsigned char* jpeg = nullptr;
  unsigned long size = 0;
  std::string out;
  if (tjCompress2(encoder, rgb.data(), width, 0, height, TJPF_RGB, &jpeg, &size, TJSAMP_444, kQuality,
                  TJFLAG_ACCURATEDCT) == 0)
    out.assign(reinterpret_cast<const char*>(jpeg), size);
  tjFree(jpeg);
  tjDestroy(encoder);
  return out;
}

}  // namespace

std::string drawPicture(std::uint64_t seed, int size) {
  if (size <= 0) return {};
  std::uint64_t state = seed;
  auto colour = [&] {
    const std::uint64_t c = mix(state);
    return std::array<int, 3>{static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF),
                              static_cast<int>((c >> 16) & 0xFF)};
  };
  const auto top = colour(), bottom = colour(), disc = colour(), stripe = colour();
  const std::uint64_t shape = mix(state);
  const double cx = 0.3 + static_cast<double>(shape & 0xFF) / 255.0 * 0.4;
  const double cy = 0.3 + static_cast<double>((shape >> 8) & 0xFF) / 255.0 * 0.4;
  const double radius = 0.15 + static_cast<double>((shape >> 16) & 0xFF) / 255.0 * 0.15;
  const int stripes = 2 + static_cast<int>((shape >> 24) % 4);  // 2 to 5, so stripes are 40 to 100 pixels wide at 400

  std::vector<unsigned char> rgb(static_cast<std::size_t>(size) * size * 3);
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      const double fx = (x + 0.5) / size, fy = (y + 0.5) / size;
      // Colour changes in bands and stripes of whole 8-pixel blocks (at 400 pixels), which keeps
      // the large picture small; only the disc's rim needs fine detail.
      const double band = std::floor(fy * 50) / 50;
      std::array<int, 3> c{};
      for (int i = 0; i < 3; ++i) c[i] = static_cast<int>(top[i] + (bottom[i] - top[i]) * band);
      if (static_cast<int>(fx * stripes * 2) % 2 == 0)
        for (int i = 0; i < 3; ++i) c[i] = (c[i] * 3 + stripe[i]) / 4;
      if ((fx - cx) * (fx - cx) + (fy - cy) * (fy - cy) < radius * radius) c = disc;
      const std::size_t at = (static_cast<std::size_t>(y) * size + x) * 3;
      for (int i = 0; i < 3; ++i) rgb[at + i] = static_cast<unsigned char>(std::clamp(c[i], 0, 255));
    }
  return encodeJpeg(rgb, size, size);
}

}  // namespace luxi::market
