// Helpers of the encoder tests (see encoder_oracle.h).
#include "encoder_oracle.h"

#include <cstring>

namespace jbig2_encoder_test {

namespace {
// A linear congruential generator that advances the caller's seed, so equal seeds give equal
// pages. The low bits of such a generator repeat quickly, the lowest one simply alternating, so
// the top 24 bits are returned; kNoise would otherwise be a regular pattern.
uint32_t Next(uint32_t& seed) {
  seed = seed * 1664525u + 1013904223u;
  return seed >> 8;
}
}  // namespace

void MakePage(PageKind kind, uint32_t width, uint32_t height, uint32_t seed, DJBig2Image* page) {
  // A failed assertion leaves only this function, so the caller carries on with whatever the image
  // then holds.
  ASSERT_TRUE(page->Create(width, height));
  // Fills whole rows, stride included, before any pixel is set. The bits beyond the width keep
  // these values, so code that lets padding influence its result is noticed.
  for (uint32_t i = 0; i < page->stride * height; ++i) page->bits[i] = uint8_t(Next(seed));
  // One spare entry on each side saves checks at the row ends: pixel x uses entry x + 1, so x = 0
  // writes to entry 0 and x = width - 1 to entry width + 1.
  std::vector<int32_t> error(width + 2, 0), nextError(width + 2, 0);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      int v = 0;
      switch (kind) {
        case PageKind::kNoise: v = Next(seed) & 1; break;
        case PageKind::kMostlyBlack: v = (Next(seed) % 97) != 0; break;
        case PageKind::kAllWhite: v = 0; break;
        case PageKind::kShapes:
          // Rows of blocky glyph-like marks with white lines between them.
          v = (y % 24) < 16 && (x % 13) < 8 && ((x / 13 * 7 + y / 24 * 3 + (y % 24) / 4) % 5) != 0;
          break;
        case PageKind::kDithered: {
          // Floyd-Steinberg over a smooth grey picture.
          const int32_t grey = int32_t(128 + 100 * ((x * 7 + y * 3) % 256) / 256) - 50;
          // Errors are kept in sixteenths of a grey level. At x = 0, y = 0 the grey is 78, so want
          // is 1248, below 2048, and the pixel is black with e = 1248. The shares are then 546 to
          // the right and 234, 390 and 78 below, 1248 in all.
          const int32_t want = grey * 16 + error[x + 1];
          v = want < 128 * 16;
          const int32_t e = want - (v ? 0 : 255 * 16);
          error[x + 2] += e * 7 / 16;
          nextError[x] += e * 3 / 16;
          nextError[x + 1] += e * 5 / 16;
          nextError[x + 2] += e / 16;
          break;
        }
      }
      page->SetPixel(x, y, v);
    }
    if (kind == PageKind::kDithered) {
      // The errors gathered for the next row become current, and the used ones must be cleared
      // because the next row adds to them.
      error.swap(nextError);
      std::fill(nextError.begin(), nextError.end(), 0);
    }
  }
}

bool SamePixels(const DJBig2Image& a, const DJBig2Image& b) {
  if (a.width != b.width || a.height != b.height) return false;
  for (uint32_t y = 0; y < a.height; ++y)
    for (uint32_t x = 0; x < a.width; ++x)
      if (a.GetPixel(x, y) != b.GetPixel(x, y)) return false;
  return true;
}

Bytes WhiteIsOneRows(const DJBig2Image& page) {
  // Only the bytes that hold pixels are written, not the whole stride: a width of 20 gives 3
  // bytes. The inversion also flips the padding bits in the last one.
  const uint32_t rowBytes = (page.width + 7) / 8;
  Bytes rows;
  for (uint32_t y = 0; y < page.height; ++y)
    for (uint32_t i = 0; i < rowBytes; ++i) rows.push_back(uint8_t(~page.Row(y)[i]));
  return rows;
}

bool ReadPbm(const Bytes& pbm, DJBig2Image* image) {
  // "P4" whitespace width whitespace height one whitespace, then packed rows.
  size_t pos = 2;
  uint32_t numbers[2] = {0, 0};
  if (pbm.size() < 2 || pbm[0] != 'P' || pbm[1] != '4') return false;
  for (uint32_t& number : numbers) {
    while (pos < pbm.size() && (isspace(pbm[pos]) || pbm[pos] == '#')) {
      // A comment runs to its line end; the newline itself is skipped as white space in the next
      // round.
      if (pbm[pos] == '#')
        while (pos < pbm.size() && pbm[pos] != '\n') ++pos;
      else
        ++pos;
    }
    if (pos >= pbm.size() || !isdigit(pbm[pos])) return false;
    while (pos < pbm.size() && isdigit(pbm[pos])) number = number * 10 + (pbm[pos++] - '0');
  }
  // Exactly one byte is skipped, since the first row may itself start with a byte that looks like
  // white space.
  ++pos;
  const uint32_t rowBytes = (numbers[0] + 7) / 8;
  // The product is taken in size_t so that it does not wrap at 32 bits. This also catches a file
  // that ends right after the height, where pos is one past the end.
  if (pbm.size() < pos + size_t{rowBytes} * numbers[1]) return false;
  if (!image->Create(numbers[0], numbers[1])) return false;
  for (uint32_t y = 0; y < numbers[1]; ++y)
    if (rowBytes) std::memcpy(image->Row(y), &pbm[pos + size_t{y} * rowBytes], rowBytes);
  return true;
}

bool LoadPng(const std::string& path, DJBig2Image* image) {
  ombrel_test::TempDir dir;
  const std::string pbm = dir.Path("page.pbm");
  // Pillow reduces the picture to one bit per pixel and picks the PBM format from the file
  // extension.
  const std::string command = std::string(ombrel_test::Python()) +
                              " -c \"import sys; from PIL import Image; "
                              "Image.open(sys.argv[1]).convert('1').save(sys.argv[2])\" '" +
                              path + "' '" + pbm + "'";
  Bytes ignored, data;
  if (ombrel_test::RunCommand(command, {}, &ignored) != 0) return false;
  return ombrel_test::ReadFile(pbm, &data) && ReadPbm(data, image);
}

Bytes EmbeddedFileHeader() {
  return {0x97, 0x4A, 0x42, 0x32, 0x0D, 0x0A, 0x1A, 0x0A, 0x01, 0x00, 0x00, 0x00, 0x01};
}

bool DecodeWithJbig2dec(const Bytes& file, DJBig2Image* page, std::string* why) {
  ombrel_test::TempDir dir;
  const std::string in = dir.Path("in.jb2"), out = dir.Path("out.pbm");
  // The comma expression stores the message and then returns false.
  if (!ombrel_test::WriteFile(in, file)) return *why = "cannot write the input", false;
  Bytes log, pbm;
  // Error output is joined to the standard output so that the decoder's own words end up in the
  // message.
  const int status =
      ombrel_test::RunCommand("jbig2dec -q -t pbm -o '" + out + "' '" + in + "' 2>&1", {}, &log);
  if (status != 0) return *why = "jbig2dec failed: " + ombrel_test::ToString(log), false;
  if (!ombrel_test::ReadFile(out, &pbm)) return *why = "jbig2dec wrote no page", false;
  if (!ReadPbm(pbm, page)) return *why = "unreadable PBM from jbig2dec", false;
  return true;
}

void PutU32(Bytes* out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out->push_back(uint8_t(value >> shift));
}

}  // namespace jbig2_encoder_test
