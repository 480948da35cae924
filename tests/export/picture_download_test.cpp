#include "export/picture_download.h"

#include <gtest/gtest.h>

#include <string>

using namespace std::string_literals;

namespace {

TEST(LooksLikePicture, OnlyTheFourPictureKindsCount) {
  struct Case {
    std::string bytes;
    bool picture;
  } cases[] = {
      {"\xFF\xD8\xFF\xE0\0\x10JFIF"s, true},
      {"\x89PNG\r\n\x1A\n\0\0\0\rIHDR"s, true},
      {"GIF87a\x01\0"s, true},
      {"GIF89a\x01\0"s, true},
      {"RIFF\x24\0\0\0WEBPVP8 "s, true},
      {"", false},
      {"\xFF\xD8", false},                          // cut before its marker
      {"<html><head><title>404</title>", false},    // an error page
      {"\n\xFF\xD8\xFF", false},                    // must start the bytes
      {"\x89PNG\r\n", false},                       // a signature cut short
      {"GIF88a", false},
      {"RIFF\x24\0\0\0WAVEfmt "s, false},           // RIFF, but sound
  };
  for (const Case& c : cases) EXPECT_EQ(luxi::exporting::looksLikePicture(c.bytes), c.picture) << c.bytes;
}

}  // namespace
