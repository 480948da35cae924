// libFuzzer target for the export record's reader: an input is the CSV after its header, a zero
// byte, and the record, checked as an export that goes on checks them.
//
// Invariant besides crashes and sanitizer reports: every line the reader keeps stands in the CSV
// at its place with the length and the checksum its entry gives, and what it keeps lies within
// both files.

#include <cstdint>
#include <string>
#include <string_view>

#include "export/export_record.h"
#include "fuzz_check.h"

namespace {

constexpr std::string_view kHeader = "header\r\n";
// The line of a picture left out, after its item's entry.
constexpr std::string_view kPictureTag = "picture\t";

void check(bool holds, const char* what, std::string_view input) {
  if (!holds) luxi::fuzz::fail("export record", what, input);
}

// FNV-1a, 64 bits, written apart from the program's: this is what the record promises.
std::uint64_t fnv(std::string_view bytes) {
  std::uint64_t h = 14695981039346656037ull;
  for (const char c : bytes) {
    h ^= static_cast<unsigned char>(c);
    h *= 1099511628211ull;
  }
  return h;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t zero = input.find('\0');
  const std::string csv = std::string(kHeader) + std::string(input.substr(0, zero));
  const std::string_view record = zero == std::string_view::npos ? std::string_view{} : input.substr(zero + 1);

  const auto written = luxi::exporting::matchRecord(csv, record, kHeader);
  if (!written) return 0;
  check(written->csvLength <= csv.size() && written->recordLength <= record.size(), "kept past a file's end", input);
  std::size_t at = kHeader.size();
  std::size_t entryAt = written->entriesStart;
  const auto skipPictureLines = [&] {
    while (entryAt < written->recordLength && record.substr(entryAt, kPictureTag.size()) == kPictureTag)
      entryAt = record.find('\n', entryAt) + 1;
  };
  for (const std::string& link : written->links) {
    skipPictureLines();
    const std::size_t end = record.find('\n', entryAt);
    check(end != std::string_view::npos && end < written->recordLength, "a kept link without its entry", input);
    const std::string_view entry = record.substr(entryAt, end - entryAt);
    const std::size_t tab = entry.find('\t');
    const std::size_t length = std::stoull(std::string(entry.substr(0, tab)));
    const std::uint64_t sum = std::stoull(std::string(entry.substr(tab + 1, 16)), nullptr, 16);
    check(entry.substr(tab + 18) == link, "a kept link that is not its entry's", input);
    check(at + length <= written->csvLength && fnv(std::string_view(csv).substr(at, length)) == sum,
          "a kept line not in the CSV with its length and checksum", input);
    at += length;
    entryAt = end + 1;
  }
  skipPictureLines();
  check(at == written->csvLength && entryAt == written->recordLength, "kept lengths that are not the entries'", input);
  return 0;
}
