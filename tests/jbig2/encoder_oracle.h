// Helpers of the encoder tests: test pages, PBM reading, the fixture pages
// through Pillow, and decoding with jbig2dec as the independent check.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ombrel/jbig2.h"
#include "test_support.h"

namespace jbig2_encoder_test {

using ombrel_test::Bytes;

enum class PageKind { kNoise, kDithered, kMostlyBlack, kAllWhite, kShapes };

// A width x height page of the kind (1 = black), padding bits random.
void MakePage(PageKind kind, uint32_t width, uint32_t height, uint32_t seed, DJBig2Image* page);
// Whether two images hold the same pixels (padding ignored).
bool SamePixels(const DJBig2Image& a, const DJBig2Image& b);
// Raw rows of (width + 7) / 8 bytes, 1 = white (as PDF stores them).
Bytes WhiteIsOneRows(const DJBig2Image& page);

// A binary PBM (P4) into an image (1 = black).
bool ReadPbm(const Bytes& pbm, DJBig2Image* image);
// A PNG fixture through Pillow into an image; false when it cannot be read.
bool LoadPng(const std::string& path, DJBig2Image* image);

// The file header jbig2dec needs in front of an embedded stream: sequential,
// one page.
Bytes EmbeddedFileHeader();
// Decodes a whole JBIG2 file with jbig2dec; false (with a message in *why)
// when it fails or writes no page.
bool DecodeWithJbig2dec(const Bytes& file, DJBig2Image* page, std::string* why);

// Big-endian appends, for building expected segment bytes by hand.
void PutU32(Bytes* out, uint32_t value);

}  // namespace jbig2_encoder_test
