// Windows bitmap pixel decoding: the pixel array that follows the file and
// info headers, of every bit depth (1, 4, 8, 16, 24, 32) and compression
// (BI_RGB, BI_RLE8, BI_RLE4, BI_BITFIELDS), into memory rows or into a host
// frame buffer. Headers are the caller's business.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ombrel/frame.h"

// One palette entry as stored in a bitmap file.
struct tagRGBQUAD {
  uint8_t rgbBlue;
  uint8_t rgbGreen;
  uint8_t rgbRed;
  uint8_t rgbReserved;
};

namespace ombrel {
// Compressions of the info header.
constexpr uint32_t kBmpRgb = 0;
constexpr uint32_t kBmpRle8 = 1;
constexpr uint32_t kBmpRle4 = 2;
constexpr uint32_t kBmpBitFields = 3;
}  // namespace ombrel

// Decodes the stored rows at src (srcStride bytes apart; RLE data are one
// continuous stream) into dst, rows in stored order, indices as they are,
// with the output stride of the format (1 bit: (width + 31) / 32 x 4; 4 and
// 8 bits: width rounded up to 4; others: 3 x width rounded up to 4). Masks: red, green, blue (bit
// fields). Result 0, or -1 for a bit depth or compression not handled.
// Writes never leave height x output stride bytes at dst, and RLE output is
// clipped to the image. This form trusts src to hold the whole pixel array
// (RLE: up to its end-of-bitmap escape); prefer the bounded form below.
OMBREL_API int32_t BMPDecode(uint32_t bitCount, uint32_t width, uint32_t height,
                             const uint8_t* src, int32_t srcStride, uint8_t* dst,
                             uint32_t compression, const uint32_t* masks);

// The same, reading nothing outside the srcLength bytes of the pixel array:
// they start at src, or, with a negative srcStride, at the last stored row
// (src + (height - 1) x srcStride). Decoding stops at the first row, or RLE
// code, that is not wholly inside them; when rows are left undone that way
// (RLE: the data end before the end-of-bitmap code with rows to come), the
// result is the warning kCodecWarning (0x42050017) and a damage record
// (ombrel/damage.h) names the first row missing, in stored order.
OMBREL_API int32_t BMPDecode(uint32_t bitCount, uint32_t width, uint32_t height,
                             const uint8_t* src, int32_t srcStride, uint8_t* dst,
                             uint32_t compression, const uint32_t* masks, size_t srcLength);

// Decodes the pixel array from the stream (positioned at the first stored row;
// stride < 0: rows stored top-down) into frame rows 0 .. height - 1, the
// bottom stored row first. options bit 0: 32-bit output into a 32-bit frame
// buffer (indexed input needs the palette, which must hold 2^bitCount
// entries); bits 24..31: alpha of pixels built from a palette or 24 bits.
// Progress: cb.Tick after each row (RLE: also dy for each delta). Result 0;
// the warning kCodecWarning (0x42050017), with a damage record, when the
// stream ends (a short or failed read or seek) before the last row (rows
// not reached keep what the frame held; a frame buffer that refuses a row
// ends decoding with 0); -1 for a format not handled or a failed scratch
// allocation; or the code of a failed seek to the last stored row.
OMBREL_API int32_t BMPDecodeEx(uint32_t bitCount, uint32_t width, uint32_t height, DSIO* in,
                               int32_t stride, DFrameBuffer* fb, uint32_t compression,
                               const uint32_t* masks, DCallback& cb, uint32_t options,
                               tagRGBQUAD* palette);
