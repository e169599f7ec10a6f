// WriteDecodedImage: chooses the output layout of a decoded image and writes
// its rows.
//
// One component, or grey with extra channels, gives one byte per pixel
// (bilevel images: eight pixels per byte, first pixel in the top bit).
// Three or more components give B, G, R triples: written straight from the
// first three components when they share geometry and a precision of 1, 4
// or 8 in an RGB-family space; through our own YCbCr writer for 4:2:0
// chroma; through SrgbConverter otherwise (other precisions, other geometry,
// sYCC, CMYK). Extra channels (alpha) are dropped. Rows are handed to the
// hook one whole row at a time; a hook that takes fewer bytes than it was
// given ends the writing with DS_E_IO (the stream functions' hook keeps the
// stream's own code, which J2K_Decode then returns).
#include "jpeg2000/image_writer.h"

#include <utility>

#include "frame/host.h"
#include "jpeg2000/component_sampler.h"
#include "jpeg2000/srgb_converter.h"

namespace ombrel {
namespace {

constexpr uint32_t kMaxComponents = 64;

// Whether the hook took every byte.
bool Emit(JPEG2000& sink, uint8_t* bytes, size_t count) {
  const int32_t n = static_cast<int32_t>(count);
  return sink.Output_Write(reinterpret_cast<char*>(bytes), n) == n;
}

// A row of B, G, R triples, reordered to R, G, B when asked for, then
// handed on.
bool EmitTriples(JPEG2000& sink, uint8_t* bytes, size_t count, bool colourSpaceOrder) {
  if (colourSpaceOrder)
    for (size_t i = 0; i + 2 < count; i += 3) std::swap(bytes[i], bytes[i + 2]);
  return Emit(sink, bytes, count);
}

bool Usable(const opj_image_comp_t& c) { return c.data && c.w && c.h; }

DSResult WriteOneComponent(JPEG2000& sink, const opj_image_comp_t& c) {
  if (!Usable(c)) return kConversionFailed;
  bool bilevel = c.prec == 1;
  size_t rowBytes = bilevel ? (static_cast<size_t>(c.w) + 7) / 8 : c.w;
  HostBlock row(rowBytes);
  if (!row) return kConversionFailed;
  uint8_t* out = row.data();
  for (uint32_t y = 0; y < c.h; ++y) {
    const int32_t* in = c.data + static_cast<size_t>(y) * c.w;
    if (bilevel) {
      for (size_t i = 0; i < rowBytes; ++i) out[i] = 0;
      for (uint32_t x = 0; x < c.w; ++x)
        if (in[x] & 0xFF) out[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
    } else {
      for (uint32_t x = 0; x < c.w; ++x) out[x] = To8Bits(in[x], c.prec);
    }
    if (!Emit(sink, out, rowBytes)) return DS_E_IO;
  }
  return kImageSuccess;
}

DSResult WriteTriples(JPEG2000& sink, const opj_image_t& image, bool rgbOrder) {
  const opj_image_comp_t* c = image.comps;
  uint32_t width = c[0].w;
  HostBlock row(static_cast<size_t>(width) * 3);
  if (!row) return kConversionFailed;
  for (uint32_t y = 0; y < c[0].h; ++y) {
    size_t at = static_cast<size_t>(y) * width;
    const int32_t* r = c[0].data + at;
    const int32_t* g = c[1].data + at;
    const int32_t* b = c[2].data + at;
    uint8_t* out = row.data();
    for (uint32_t x = 0; x < width; ++x, out += 3) {
      out[0] = To8Bits(b[x], c[2].prec);
      out[1] = To8Bits(g[x], c[1].prec);
      out[2] = To8Bits(r[x], c[0].prec);
    }
    if (!EmitTriples(sink, row.data(), row.size(), rgbOrder)) return DS_E_IO;
  }
  return kImageSuccess;
}

uint8_t Scale01(double value) {
  if (value < 0.0) value = 0.0;
  if (value > 1.0) value = 1.0;
  return static_cast<uint8_t>(value * 255.0);
}

// YCbCr with chroma at half resolution both ways. The chroma is centred on
// 127 (not 128), and G comes from the unclamped B and R.
DSResult WriteYcc420(JPEG2000& sink, const opj_image_t& image, bool rgbOrder) {
  const opj_image_comp_t* c = image.comps;
  uint32_t width = c[0].w;
  HostBlock row(static_cast<size_t>(width) * 3);
  if (!row) return kConversionFailed;
  for (uint32_t y = 0; y < c[0].h; ++y) {
    const int32_t* luma = c[0].data + static_cast<size_t>(y) * width;
    uint32_t cy = y / 2 < c[1].h ? y / 2 : c[1].h - 1;
    const int32_t* cb = c[1].data + static_cast<size_t>(cy) * c[1].w;
    const int32_t* cr = c[2].data + static_cast<size_t>(cy) * c[2].w;
    uint8_t* out = row.data();
    for (uint32_t x = 0; x < width; ++x, out += 3) {
      uint32_t cx = x / 2 < c[1].w ? x / 2 : c[1].w - 1;
      double yy = luma[x] / 255.0;
      double b = yy + (cb[cx] - 127) / 255.0 * 1.772;
      double r = yy + (cr[cx] - 127) / 255.0 * 1.402;
      double g = (yy - 0.114 * b - 0.299 * r) * 1.7035775127768313;
      out[0] = Scale01(b);
      out[1] = Scale01(g);
      out[2] = Scale01(r);
    }
    if (!EmitTriples(sink, row.data(), row.size(), rgbOrder)) return DS_E_IO;
  }
  return kImageSuccess;
}

DSResult WriteConverted(JPEG2000& sink, const opj_image_t& image, bool rgbOrder) {
  SrgbConverter converter;
  DSResult code = converter.Prepare(image);
  if (code != 0) return code;
  uint32_t width = image.comps[0].w;
  HostBlock row(static_cast<size_t>(width) * 3);
  if (!row) return kConversionFailed;
  for (uint32_t y = 0; y < image.comps[0].h; ++y) {
    converter.Row(y, row.data());
    if (!EmitTriples(sink, row.data(), row.size(), rgbOrder)) return DS_E_IO;
  }
  return kImageSuccess;
}

bool IsYccFamily(OPJ_COLOR_SPACE space) {
  return space == OPJ_CLRSPC_SYCC || space == OPJ_CLRSPC_EYCC;
}

bool IsGreyOrUnstated(OPJ_COLOR_SPACE space) {
  return space == OPJ_CLRSPC_GRAY || space == OPJ_CLRSPC_UNSPECIFIED ||
         space == OPJ_CLRSPC_UNKNOWN;
}

bool HasPlainPrecision(uint32_t precision) {
  return precision == 1 || precision == 4 || precision == 8;
}

// Chroma components exactly twice as coarse as the luma in both directions.
bool IsYcc420(const opj_image_t& image) {
  const opj_image_comp_t* c = image.comps;
  for (int i = 1; i <= 2; ++i)
    if (c[i].dx != 2 * c[0].dx || c[i].dy != 2 * c[0].dy || !Usable(c[i])) return false;
  return true;
}

}  // namespace

uint32_t WrittenComponents(const opj_image_t& image) {
  if (image.numcomps == 0 || image.numcomps > kMaxComponents || !image.comps) return 0;
  if (image.numcomps == 1) return 1;
  if (image.numcomps == 2 && IsGreyOrUnstated(image.color_space)) return 1;
  return 3;
}

DSResult WriteDecodedImage(JPEG2000& sink, const opj_image_t& image, bool rgbOrder) {
  uint32_t count = image.numcomps;
  if (count > kMaxComponents) return kUnsupportedParameters;
  if (count == 0 || !image.comps) return kNoImage;
  const opj_image_comp_t* c = image.comps;
  bool profiled = image.icc_profile_buf != nullptr;

  if (count == 1) return WriteOneComponent(sink, c[0]);
  if (count == 2) {
    // Grey and an extra channel.
    if (IsGreyOrUnstated(image.color_space)) return WriteOneComponent(sink, c[0]);
    return WriteConverted(sink, image, rgbOrder);
  }
  if (image.color_space == OPJ_CLRSPC_CMYK) return WriteConverted(sink, image, rgbOrder);
  if (!HasPlainPrecision(c[0].prec)) return WriteConverted(sink, image, rgbOrder);
  if (SameGeometry(c[0], c[1]) && SameGeometry(c[0], c[2]) && c[0].prec == c[1].prec &&
      c[0].prec == c[2].prec && Usable(c[0]) && Usable(c[1]) && Usable(c[2]) &&
      !IsYccFamily(image.color_space))
    return WriteTriples(sink, image, rgbOrder);
  // Code streams state no colour space; chroma at half resolution marks them
  // as YCbCr all the same.
  bool ycc = IsYccFamily(image.color_space) ||
             (image.color_space == OPJ_CLRSPC_UNSPECIFIED && !profiled);
  if (ycc && Usable(c[0]) && IsYcc420(image)) return WriteYcc420(sink, image, rgbOrder);
  return WriteConverted(sink, image, rgbOrder);
}

}  // namespace ombrel
