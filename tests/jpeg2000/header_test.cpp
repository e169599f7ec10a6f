// The header report from hand-made JP2 boxes and SIZ segments: no image data
// is needed, since the header is read without decoding.
#include "j2k_helpers.h"

namespace ombrel_test {
namespace {

void Put32(Bytes* b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b->push_back(static_cast<uint8_t>(v >> (24 - 8 * i)));
}
void Put16(Bytes* b, uint32_t v) {
  b->push_back(static_cast<uint8_t>(v >> 8));
  b->push_back(static_cast<uint8_t>(v));
}
Bytes Box(const char* type, const Bytes& payload) {
  Bytes b(payload.size() + 8);
  for (int i = 0; i < 4; ++i) {
    b[i] = static_cast<uint8_t>((payload.size() + 8) >> (24 - 8 * i));
    b[4 + i] = static_cast<uint8_t>(type[i]);
  }
  std::copy(payload.begin(), payload.end(), b.begin() + 8);
  return b;
}
Bytes Prefix(Bytes b, size_t keep) {
  b.resize(keep);
  return b;
}
Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
Bytes Ihdr(uint32_t width, uint32_t height, uint32_t components, uint8_t depth) {
  Bytes p;
  Put32(&p, height);
  Put32(&p, width);
  Put16(&p, components);
  p.push_back(depth);
  p.insert(p.end(), {7, 0, 0});
  return Box("ihdr", p);
}
Bytes Colr(uint32_t space) {
  Bytes p = {1, 0, 0};
  Put32(&p, space);
  return Box("colr", p);
}
const Bytes kSignature = {0, 0, 0, 12, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A};
Bytes Ftyp() { return Box("ftyp", ToBytes("jp2 \0\0\0\0jp2 ")); }
Bytes Jp2(const Bytes& header) {
  return Concat({kSignature, Ftyp(), Box("jp2h", header), Box("jp2c", {0xFF, 0x4F})});
}
Bytes Siz(uint32_t width, uint32_t height, std::vector<uint8_t> depths, uint32_t offset = 0) {
  Bytes b = {0xFF, 0x4F, 0xFF, 0x51};
  Put16(&b, static_cast<uint32_t>(38 + 3 * depths.size()));
  Put16(&b, 0);
  Put32(&b, width + offset);
  Put32(&b, height + offset);
  Put32(&b, offset);
  Put32(&b, offset);
  for (int i = 0; i < 4; ++i) Put32(&b, i < 2 ? width : 0);
  Put16(&b, static_cast<uint32_t>(depths.size()));
  for (uint8_t d : depths) b.insert(b.end(), {d, 1, 1});
  return b;
}

struct Case {
  const char* what;
  Bytes data;
  DSResult code;
  uint32_t width, height, components, bits;
  JPEG_COLOR_SPACE space;
};

TEST(Jpeg2000Header, ReportsTheLayoutDecodeWrites) {
  Bytes extended = {0, 0, 0, 1, 'x', 'm', 'l', ' ', 0, 0, 0, 0, 0, 0, 0, 20, 'a', 'b', 'c', 'd'};
  const Case cases[] = {
      {"grey JP2", Jp2(Concat({Ihdr(7, 5, 1, 7), Colr(17)})), 0, 7, 5, 1, 8, JPEG_CS_GRAYSCALE},
      {"bilevel JP2", Jp2(Concat({Ihdr(7, 5, 1, 0), Colr(17)})), 0, 7, 5, 1, 1, JPEG_CS_GRAYSCALE},
      {"sRGB palette", Jp2(Concat({Ihdr(3, 2, 1, 7), Colr(16)})), 0, 3, 2, 3, 8, JPEG_CS_RGB},
      {"CMYK", Jp2(Concat({Ihdr(9, 4, 4, 7), Colr(12)})), 0, 9, 4, 3, 8, JPEG_CS_RGB},
      {"grey and alpha", Jp2(Concat({Ihdr(9, 4, 2, 7), Colr(17)})), 0, 9, 4, 1, 8, JPEG_CS_GRAYSCALE},
      {"12-bit RGB", Jp2(Concat({Ihdr(9, 4, 3, 11), Colr(16)})), 0, 9, 4, 3, 8, JPEG_CS_RGB},
      {"colour box first", Jp2(Concat({Colr(16), Ihdr(8, 8, 3, 7)})), 0, 8, 8, 3, 8, JPEG_CS_RGB},
      {"no colour box", Jp2(Ihdr(6, 6, 1, 7)), 0, 6, 6, 1, 8, JPEG_CS_GRAYSCALE},
      {"extended box length",
       Concat({kSignature, extended, Box("jp2h", Concat({Ihdr(5, 5, 1, 7), Colr(17)}))}), 0, 5, 5, 1,
       8, JPEG_CS_GRAYSCALE},
      {"no header box", Concat({kSignature, Ftyp(), Box("jp2c", {0xFF, 0x4F})}), ombrel::kNoImage, 0,
       0, 0, 0, JPEG_CS_UNKNOWN},
      {"header box without image header", Jp2(Colr(16)), ombrel::kNoImage, 0, 0, 0, 0, JPEG_CS_UNKNOWN},
      {"box shorter than its header", Concat({kSignature, {0, 0, 0, 3, 'f', 't', 'y', 'p'}}),
       ombrel::kNoImage, 0, 0, 0, 0, JPEG_CS_UNKNOWN},
      {"truncated image header", Concat({kSignature, Ftyp(), Bytes{0, 0, 0, 40, 'j', 'p', '2', 'h'},
                                         Prefix(Ihdr(5, 5, 1, 7), 12)}),
       ombrel::kNoImage, 0, 0, 0, 0, JPEG_CS_UNKNOWN},
      {"grey code stream", Siz(33, 17, {7}), 0, 33, 17, 1, 8, JPEG_CS_GRAYSCALE},
      {"offset code stream", Siz(33, 17, {7}, 100), 0, 33, 17, 1, 8, JPEG_CS_GRAYSCALE},
      {"bilevel code stream", Siz(10, 2, {0}), 0, 10, 2, 1, 1, JPEG_CS_GRAYSCALE},
      {"four-component code stream", Siz(8, 8, {7, 7, 7, 7}), 0, 8, 8, 3, 8, JPEG_CS_RGB},
      {"grey and alpha code stream", Siz(8, 8, {7, 7}), 0, 8, 8, 1, 8, JPEG_CS_GRAYSCALE},
      {"truncated SIZ", Prefix(Siz(8, 8, {7, 7, 7}), 46),
       ombrel::kNoImage, 0, 0, 0, 0, JPEG_CS_UNKNOWN},
      {"SOC without SIZ", {0xFF, 0x4F, 0xFF, 0x52}, ombrel::kNoImage, 0, 0, 0, 0, JPEG_CS_UNKNOWN},
      {"JPEG file", ToBytes("\xFF\xD8\xFF\xE0"), ombrel::kNoImage, 0, 0, 0, 0, JPEG_CS_UNKNOWN},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // At position 0, and after some leading bytes, read in small pieces.
    for (int64_t lead : {0, 5}) {
      Bytes data(static_cast<size_t>(lead), 0xEE);
      data.insert(data.end(), k.data.begin(), k.data.end());
      ChunkedStream in(data, 3);
      StreamInfo got;
      got.code = J2K_GetStreamInfo(&in, lead, got.width, got.height, got.components, got.bits, got.space);
      EXPECT_EQ(got.code, k.code);
      EXPECT_EQ(got.width, k.width);
      EXPECT_EQ(got.height, k.height);
      EXPECT_EQ(got.components, k.components);
      EXPECT_EQ(got.bits, k.bits);
      if (k.code == 0) {
        EXPECT_EQ(got.space, k.space);
      }
    }
  }
}

}  // namespace
}  // namespace ombrel_test
