// The bitmap header reader on hand-made headers: the layouts the ImageMagick
// files of the oracle test do not show, and damaged headers.
#include <gtest/gtest.h>

#include <cstring>

#include "ombrel/bmp_file.h"
#include "test_support.h"

using ombrel::bmp::BmpFile;
using ombrel_test::Bytes;

namespace {

void Put32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// File header and a 40-byte info header; `extra` bytes follow it.
Bytes Info40(int32_t width, int32_t height, uint16_t bitCount, uint32_t compression,
             uint32_t pixelOffset, size_t extra) {
  Bytes b(54 + extra, 0);
  b[0] = 'B';
  b[1] = 'M';
  Put32(b, 10, pixelOffset);
  Put32(b, 14, 40);
  Put32(b, 18, static_cast<uint32_t>(width));
  Put32(b, 22, static_cast<uint32_t>(height));
  b[26] = 1;
  b[28] = static_cast<uint8_t>(bitCount);
  Put32(b, 30, compression);
  return b;
}

TEST(ParseBmpFile, MasksPaletteAndOrder) {
  BmpFile file;
  // Bit fields after the header.
  Bytes fields = Info40(3, -2, 16, 3, 66, 12);
  Put32(fields, 54, 0xF800);
  Put32(fields, 58, 0x07E0);
  Put32(fields, 62, 0x001F);
  ASSERT_TRUE(ParseBmpFile(fields.data(), fields.size(), &file, nullptr));
  EXPECT_TRUE(file.hasMasks);
  EXPECT_EQ(file.masks[0], 0xF800u);
  EXPECT_TRUE(file.topDown);
  EXPECT_EQ(file.height, 2u);
  EXPECT_EQ(file.stride, -8);

  // Bit fields declared, pixels straight after the header: default masks.
  Bytes noMasks = Info40(3, 2, 16, 3, 54, 16);
  ASSERT_TRUE(ParseBmpFile(noMasks.data(), noMasks.size(), &file, nullptr));
  EXPECT_FALSE(file.hasMasks);

  // Palette of clrUsed entries; the rest stays black.
  Bytes indexed = Info40(5, 1, 8, 0, 62, 8);
  Put32(indexed, 46, 2);
  indexed[54] = 1, indexed[55] = 2, indexed[56] = 3, indexed[58] = 4;
  ASSERT_TRUE(ParseBmpFile(indexed.data(), indexed.size(), &file, nullptr));
  EXPECT_EQ(file.paletteEntries, 2u);
  EXPECT_EQ(file.palette[0].rgbRed, 3);
  EXPECT_EQ(file.palette[1].rgbBlue, 4);
  EXPECT_EQ(file.palette[2].rgbBlue, 0);
}

TEST(ParseBmpFile, RejectsWhatCannotBeDecoded) {
  struct Case {
    const char* name;
    Bytes data;
  } cases[] = {
      {"not a bitmap", Bytes(60, 0)},
      {"cut short", [] { Bytes b = Info40(4, 4, 8, 0, 54, 0); b.resize(30); return b; }()},
      {"no width", Info40(0, 4, 8, 0, 54, 0)},
      {"2 bits", Info40(4, 4, 2, 0, 54, 0)},
      {"JPEG inside", Info40(4, 4, 24, 4, 54, 0)},
      {"RLE8 at 4 bits", Info40(4, 4, 4, 1, 54, 0)},
      {"top-down RLE", Info40(4, -4, 8, 1, 54, 0)},
  };
  for (const Case& c : cases) {
    BmpFile file;
    std::string reason;
    EXPECT_FALSE(ParseBmpFile(c.data.data(), c.data.size(), &file, &reason)) << c.name;
    EXPECT_FALSE(reason.empty()) << c.name;
  }
}

}  // namespace
