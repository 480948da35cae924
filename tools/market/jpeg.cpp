#include "market/jpeg.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace luxi::market {
namespace {

constexpr double kPi = 3.14159265358979323846;

// Zigzag position k -> natural (row-major) index of the 8x8 block.
std::array<int, 64> zigzagOrder() {
  std::array<int, 64> order{};
  int k = 0;
  for (int s = 0; s <= 14; ++s) {
    const int lo = std::max(0, s - 7);
    const int hi = std::min(s, 7);
    if (s % 2 == 0) {
      for (int row = hi; row >= lo; --row) order[k++] = row * 8 + (s - row);
    } else {
      for (int row = lo; row <= hi; ++row) order[k++] = row * 8 + (s - row);
    }
  }
  return order;
}

// Quantisation steps grow with frequency; luminance is kept finer than colour.
std::array<int, 64> quantTable(int base, int slope) {
  std::array<int, 64> q{};
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 8; ++c) q[r * 8 + c] = base + slope * (r + c);
  return q;
}

// Our own Huffman tables, written into the file: every DC category has a 4-bit code and every AC
// symbol an 8-bit code. Less compact than the tables tuned on photographs, but small pictures of
// flat colours stay a few kilobytes all the same.
std::vector<std::uint8_t> acSymbols() {
  std::vector<std::uint8_t> symbols = {0x00, 0xF0};
  for (int run = 0; run < 16; ++run)
    for (int size = 1; size <= 10; ++size) symbols.push_back(static_cast<std::uint8_t>(run * 16 + size));
  return symbols;
}

class BitWriter {
 public:
  explicit BitWriter(std::string& out) : out_(out) {}
  void put(std::uint32_t bits, int count) {
    for (int i = count - 1; i >= 0; --i) {
      acc_ = static_cast<std::uint8_t>((acc_ << 1) | ((bits >> i) & 1u));
      if (++filled_ == 8) emit();
    }
  }
  // Pads the last byte with one bits, as the format asks.
  void finish() {
    while (filled_ != 0) put(1, 1);
  }

 private:
  void emit() {
    out_ += static_cast<char>(acc_);
    if (acc_ == 0xFF) out_ += '\0';  // byte stuffing
    acc_ = 0;
    filled_ = 0;
  }
  std::string& out_;
  std::uint8_t acc_ = 0;
  int filled_ = 0;
};

int category(int v) {
  int a = v < 0 ? -v : v;
  int n = 0;
  while (a) {
    ++n;
    a >>= 1;
  }
  return n;
}

std::uint32_t valueBits(int v, int size) {
  return static_cast<std::uint32_t>(v < 0 ? v + (1 << size) - 1 : v);
}

void putMarker(std::string& out, std::uint8_t marker, int length) {
  out += '\xFF';
  out += static_cast<char>(marker);
  out += static_cast<char>((length >> 8) & 0xFF);
  out += static_cast<char>(length & 0xFF);
}

struct Tables {
  std::array<int, 64> zigzag = zigzagOrder();
  std::array<int, 64> lumaQ = quantTable(8, 3);
  std::array<int, 64> chromaQ = quantTable(12, 5);
  std::vector<std::uint8_t> ac = acSymbols();
  std::array<int, 256> acCode{};  // symbol -> its 8-bit code
  std::array<std::array<double, 8>, 8> cosine{};
  Tables() {
    acCode.fill(-1);
    for (std::size_t i = 0; i < ac.size(); ++i) acCode[ac[i]] = static_cast<int>(i);
    for (int x = 0; x < 8; ++x)
      for (int u = 0; u < 8; ++u) cosine[x][u] = std::cos((2 * x + 1) * u * kPi / 16.0);
  }
};

const Tables& tables() {
  static const Tables t;
  return t;
}

int writeBlock(BitWriter& bits, const std::array<int, 64>& coeff, int previousDc);

// Forward DCT, quantisation and entropy coding of one 8x8 block; returns the new DC value.
int encodeBlock(BitWriter& bits, const std::array<double, 64>& block, const std::array<int, 64>& q,
                int previousDc) {
  const Tables& t = tables();
  std::array<int, 64> coeff{};
  // A block of one colour has only its DC term: the sum of its samples over 8.
  if (std::all_of(block.begin(), block.end(), [&](double v) { return v == block[0]; })) {
    coeff[0] = static_cast<int>(std::lround(block[0] * 8 / q[0]));
    return writeBlock(bits, coeff, previousDc);
  }
  std::array<double, 64> rows{};
  for (int y = 0; y < 8; ++y)
    for (int u = 0; u < 8; ++u) {
      double s = 0;
      for (int x = 0; x < 8; ++x) s += block[y * 8 + x] * t.cosine[x][u];
      rows[y * 8 + u] = s;
    }
  for (int v = 0; v < 8; ++v)
    for (int u = 0; u < 8; ++u) {
      double s = 0;
      for (int y = 0; y < 8; ++y) s += rows[y * 8 + u] * t.cosine[y][v];
      const double cu = u == 0 ? 1 / std::sqrt(2.0) : 1.0;
      const double cv = v == 0 ? 1 / std::sqrt(2.0) : 1.0;
      const double f = 0.25 * cu * cv * s;
      coeff[v * 8 + u] = static_cast<int>(std::lround(f / q[v * 8 + u]));
    }
  return writeBlock(bits, coeff, previousDc);
}

// Entropy coding of one block's quantised coefficients; returns its DC value.
int writeBlock(BitWriter& bits, const std::array<int, 64>& coeff, int previousDc) {
  const Tables& t = tables();
  const int dc = coeff[0];
  const int diff = dc - previousDc;
  const int dcSize = category(diff);
  bits.put(static_cast<std::uint32_t>(dcSize), 4);
  if (dcSize) bits.put(valueBits(diff, dcSize), dcSize);

  int run = 0;
  for (int k = 1; k < 64; ++k) {
    const int v = std::clamp(coeff[t.zigzag[k]], -1023, 1023);
    if (v == 0) {
      ++run;
      continue;
    }
    while (run > 15) {
      bits.put(static_cast<std::uint32_t>(t.acCode[0xF0]), 8);
      run -= 16;
    }
    const int size = category(v);
    bits.put(static_cast<std::uint32_t>(t.acCode[run * 16 + size]), 8);
    bits.put(valueBits(v, size), size);
    run = 0;
  }
  if (run > 0) bits.put(static_cast<std::uint32_t>(t.acCode[0x00]), 8);
  return dc;
}

std::uint64_t mix(std::uint64_t& state) {
  std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

}  // namespace

std::string encodeJpeg(const std::vector<std::uint8_t>& rgb, int width, int height) {
  if (width <= 0 || height <= 0 || width > 65535 || height > 65535 ||
      rgb.size() < static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3)
    return {};
  const Tables& t = tables();
  std::string out;
  out += "\xFF\xD8";
  // JFIF header: version 1.1, no density unit, aspect 1:1, no thumbnail.
  putMarker(out, 0xE0, 16);
  out.append("JFIF\0\x01\x01\x00\x00\x01\x00\x01\x00\x00", 14);

  putMarker(out, 0xDB, 2 + 2 * 65);
  for (int id = 0; id < 2; ++id) {
    const auto& q = id == 0 ? t.lumaQ : t.chromaQ;
    out += static_cast<char>(id);
    for (int k = 0; k < 64; ++k) out += static_cast<char>(q[t.zigzag[k]]);
  }

  putMarker(out, 0xC0, 17);
  out += '\x08';
  out += static_cast<char>((height >> 8) & 0xFF);
  out += static_cast<char>(height & 0xFF);
  out += static_cast<char>((width >> 8) & 0xFF);
  out += static_cast<char>(width & 0xFF);
  out += '\x03';
  out.append("\x01\x11\x00\x02\x11\x01\x03\x11\x01", 9);

  // One DC table (class 0) and one AC table (class 1), shared by the three components.
  putMarker(out, 0xC4, 2 + 17 + 12 + 17 + static_cast<int>(t.ac.size()));
  out += '\x00';
  for (int len = 1; len <= 16; ++len) out += static_cast<char>(len == 4 ? 12 : 0);
  for (int s = 0; s < 12; ++s) out += static_cast<char>(s);
  out += '\x10';
  for (int len = 1; len <= 16; ++len) out += static_cast<char>(len == 8 ? t.ac.size() : 0);
  for (std::uint8_t s : t.ac) out += static_cast<char>(s);

  putMarker(out, 0xDA, 12);
  out += '\x03';
  out.append("\x01\x00\x02\x00\x03\x00", 6);
  out.append("\x00\x3F\x00", 3);

  // Y, Cb and Cr planes, level-shifted to be centred on 0.
  const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  std::vector<double> planes[3] = {std::vector<double>(pixels), std::vector<double>(pixels),
                                   std::vector<double>(pixels)};
  for (std::size_t i = 0; i < pixels; ++i) {
    const double r = rgb[i * 3], g = rgb[i * 3 + 1], b = rgb[i * 3 + 2];
    planes[0][i] = 0.299 * r + 0.587 * g + 0.114 * b - 128;
    planes[1][i] = -0.168736 * r - 0.331264 * g + 0.5 * b;
    planes[2][i] = 0.5 * r - 0.418688 * g - 0.081312 * b;
  }

  BitWriter bits(out);
  int dc[3] = {0, 0, 0};
  std::array<double, 64> block{};
  for (int by = 0; by < height; by += 8)
    for (int bx = 0; bx < width; bx += 8)
      for (int comp = 0; comp < 3; ++comp) {
        for (int y = 0; y < 8; ++y)
          for (int x = 0; x < 8; ++x) {
            // Edge blocks repeat the last row and column.
            const std::size_t px = static_cast<std::size_t>(std::min(bx + x, width - 1));
            const std::size_t py = static_cast<std::size_t>(std::min(by + y, height - 1));
            block[y * 8 + x] = planes[comp][py * static_cast<std::size_t>(width) + px];
          }
        dc[comp] = encodeBlock(bits, block, comp == 0 ? t.lumaQ : t.chromaQ, dc[comp]);
      }
  bits.finish();
  out += "\xFF\xD9";
  return out;
}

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

  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(size) * size * 3);
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      const double fx = (x + 0.5) / size, fy = (y + 0.5) / size;
      // Colour changes in bands and stripes of whole 8-pixel blocks (at 400 pixels), which keeps
      // the large picture cheap to encode; only the disc's rim needs a real transform.
      const double band = std::floor(fy * 50) / 50;
      std::array<int, 3> c{};
      for (int i = 0; i < 3; ++i) c[i] = static_cast<int>(top[i] + (bottom[i] - top[i]) * band);
      if (static_cast<int>(fx * stripes * 2) % 2 == 0)
        for (int i = 0; i < 3; ++i) c[i] = (c[i] * 3 + stripe[i]) / 4;
      if ((fx - cx) * (fx - cx) + (fy - cy) * (fy - cy) < radius * radius) c = disc;
      const std::size_t at = (static_cast<std::size_t>(y) * size + x) * 3;
      for (int i = 0; i < 3; ++i) rgb[at + i] = static_cast<std::uint8_t>(std::clamp(c[i], 0, 255));
    }
  return encodeJpeg(rgb, size, size);
}

}  // namespace luxi::market
