// Bitmap file and info headers. Every header version is read: the OS/2 core
// header (12 bytes, 16-bit sizes, 3-byte palette entries), the OS/2 2.x
// header (16 to 64 bytes, of which only the fields present count), and the
// Windows headers of 40, 52, 56, 108 and 124 bytes. Bit-field masks follow a
// 40-byte header, and sit inside the longer ones.
#include "ombrel/bmp_file.h"

#include "bmp/bmp_format.h"

namespace ombrel {
namespace bmp {
namespace {

constexpr size_t kFileHeaderSize = 14;
constexpr uint32_t kAlphaBitFields = 6;

bool Fail(std::string* reason, const char* text) {
  if (reason) *reason = text;
  return false;
}

}  // namespace

bool ParseBmpFile(const uint8_t* data, size_t size, BmpFile* file, std::string* reason) {
  *file = BmpFile();
  if (size < kFileHeaderSize + 4 || data[0] != 'B' || data[1] != 'M') {
    return Fail(reason, "not a bitmap file");
  }
  file->pixelOffset = Load32(data + 10);
  const uint32_t headerSize = Load32(data + 14);
  const uint8_t* info = data + kFileHeaderSize;
  if (headerSize < 12 || headerSize > size - kFileHeaderSize) {
    return Fail(reason, "the info header is damaged or cut short");
  }
  file->headerSize = headerSize;

  int64_t height = 0;
  uint32_t clrUsed = 0;
  size_t paletteEntrySize = 4;
  if (headerSize == 12) {
    file->width = Load16(info + 4);
    height = static_cast<int16_t>(Load16(info + 6));
    file->bitCount = Load16(info + 10);
    paletteEntrySize = 3;
  } else if (headerSize >= 16) {
    file->width = Load32(info + 4);
    height = static_cast<int32_t>(Load32(info + 8));
    file->bitCount = Load16(info + 14);
    if (headerSize >= 20) file->compression = Load32(info + 16);
    if (headerSize >= 36) clrUsed = Load32(info + 32);
  } else {
    return Fail(reason, "the info header is damaged or cut short");
  }
  if (static_cast<int32_t>(file->width) <= 0 || height == 0) {
    return Fail(reason, "the image has no pixels");
  }
  file->topDown = height < 0;
  file->height = static_cast<uint32_t>(height < 0 ? -height : height);

  // OS/2 2.x headers number their compressions differently from 3 on.
  bool os2 = headerSize > 12 && headerSize <= 64 && headerSize != 40 && headerSize != 52 &&
             headerSize != 56;
  if (file->compression == kAlphaBitFields && !os2) file->compression = kBmpBitFields;
  if (file->compression > kBmpBitFields || (os2 && file->compression == kBmpBitFields)) {
    return Fail(reason, "the compression is not handled");
  }
  if (!IsHandled(file->bitCount, file->compression)) {
    return Fail(reason, "the bit depth and compression are not handled");
  }
  if (file->topDown && IsRle(file->bitCount, file->compression)) {
    return Fail(reason, "a compressed bitmap cannot be stored top-down");
  }

  size_t paletteStart = kFileHeaderSize + headerSize;
  if (file->compression == kBmpBitFields) {
    const uint8_t* masks = info + 40;
    bool present = true;
    if (headerSize == 40) {
      // Some writers set BI_BITFIELDS and put the pixels straight after the
      // header; such files mean the default masks.
      present = file->pixelOffset >= paletteStart + 12;
      if (present) paletteStart += 12;
      if (paletteStart > size) return Fail(reason, "the bit-field masks are cut short");
    } else if (headerSize < 52) {
      return Fail(reason, "the bit-field masks are missing");
    }
    if (present) {
      for (int k = 0; k < 3; ++k) file->masks[k] = Load32(masks + 4 * k);
      file->hasMasks = true;
    }
  }

  if (file->bitCount <= 8) {
    uint32_t entries = 1u << file->bitCount;
    if (clrUsed != 0 && clrUsed < entries) entries = clrUsed;
    size_t available = paletteStart <= size ? (size - paletteStart) / paletteEntrySize : 0;
    if (file->pixelOffset >= paletteStart) {
      size_t before = (file->pixelOffset - paletteStart) / paletteEntrySize;
      if (before < available) available = before;
    }
    if (entries > available) entries = static_cast<uint32_t>(available);
    for (uint32_t i = 0; i < entries; ++i) {
      const uint8_t* entry = data + paletteStart + i * paletteEntrySize;
      file->palette[i] = {entry[0], entry[1], entry[2], 0};
    }
    file->paletteEntries = entries;
  }

  uint64_t stride = FileStride(file->bitCount, file->width);
  if (stride > 0x7FFFFFFF) return Fail(reason, "the image is too wide");
  file->stride = static_cast<int32_t>(file->topDown ? -static_cast<int64_t>(stride) : stride);
  return true;
}

}  // namespace bmp
}  // namespace ombrel
