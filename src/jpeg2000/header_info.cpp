// JP2_ReadHeaderInfo: image size, components, depth and colour space from
// the JP2 header boxes ("ihdr", "colr") or from a code stream's SIZ marker
// segment, without decoding and without OpenJPEG.
//
// Box headers are peeked: the reader reads the length and type and seeks
// back, so each step starts at a box boundary. All fields are big-endian.
#include "jpeg2000/header_info.h"

#include <cstring>

namespace ombrel {
namespace {

constexpr uint32_t BoxType(const char (&name)[5]) {
  return (static_cast<uint32_t>(static_cast<uint8_t>(name[0])) << 24) |
         (static_cast<uint32_t>(static_cast<uint8_t>(name[1])) << 16) |
         (static_cast<uint32_t>(static_cast<uint8_t>(name[2])) << 8) |
         static_cast<uint32_t>(static_cast<uint8_t>(name[3]));
}
constexpr uint32_t kSignatureBox = BoxType("jP  ");
constexpr uint32_t kHeaderBox = BoxType("jp2h");
constexpr uint32_t kImageHeaderBox = BoxType("ihdr");
constexpr uint32_t kColourBox = BoxType("colr");

// Reads big-endian fields through the codec's hooks and counts the bytes
// taken, so a box reader can return to where it started.
class HookReader {
 public:
  explicit HookReader(JPEG2000& codec) : m_codec(codec) {}

  bool Bytes(uint8_t* out, int32_t count) {
    int32_t got = 0;
    while (got < count) {
      int32_t n = m_codec.Input_Read(reinterpret_cast<char*>(out + got), count - got);
      if (n <= 0 || n > count - got) return false;
      got += n;
    }
    m_taken += count;
    return true;
  }
  bool U8(uint32_t* value) {
    uint8_t b[1];
    if (!Bytes(b, 1)) return false;
    *value = b[0];
    return true;
  }
  bool U16(uint32_t* value) {
    uint8_t b[2];
    if (!Bytes(b, 2)) return false;
    *value = (static_cast<uint32_t>(b[0]) << 8) | b[1];
    return true;
  }
  bool U32(uint32_t* value) {
    uint8_t b[4];
    if (!Bytes(b, 4)) return false;
    *value = (static_cast<uint32_t>(b[0]) << 24) | (static_cast<uint32_t>(b[1]) << 16) |
             (static_cast<uint32_t>(b[2]) << 8) | b[3];
    return true;
  }
  bool Skip(int32_t count) {
    if (m_codec.Input_Seek(count, 1) != 0) return false;
    m_taken += count;
    return true;
  }
  // Seeks back over everything read or skipped since the last Rewind.
  bool Rewind() {
    int64_t back = m_taken;
    m_taken = 0;
    return back == 0 || m_codec.Input_Seek(static_cast<int32_t>(-back), 1) == 0;
  }
  void Forget() { m_taken = 0; }

 private:
  JPEG2000& m_codec;
  int64_t m_taken = 0;
};

struct BoxHeader {
  uint32_t type = 0;
  int64_t length = 0;       // whole box; 0 = runs to the end of the data
  int32_t headerSize = 8;
};

// Peeks the box header at the current position.
bool PeekBox(HookReader& reader, BoxHeader* box) {
  uint32_t length = 0;
  if (!reader.U32(&length) || !reader.U32(&box->type)) return false;
  box->length = length;
  box->headerSize = 8;
  if (length == 1) {
    uint32_t high = 0, low = 0;
    if (!reader.U32(&high) || !reader.U32(&low)) return false;
    box->length = (static_cast<int64_t>(high) << 32) | low;
    box->headerSize = 16;
  }
  if (!reader.Rewind()) return false;
  // A box shorter than its own header cannot be stepped over; seeks take
  // 32-bit offsets.
  if (box->length != 0 && (box->length < box->headerSize || box->length > INT32_MAX)) return false;
  return true;
}

int32_t ReadCodeStreamHeader(HookReader& reader, JPEG2000& codec, JP2HeaderInfo* info) {
  if (codec.Input_Seek(0, 0) != 0) return -6;
  reader.Forget();
  uint32_t marker = 0;
  if (!reader.U16(&marker) || marker != 0xFF4F) return -6;
  if (!reader.U16(&marker) || marker != 0xFF51) return -7;
  uint32_t xsiz = 0, ysiz = 0, xosiz = 0, yosiz = 0, csiz = 0;
  if (!reader.Skip(4) || !reader.U32(&xsiz) || !reader.U32(&ysiz) || !reader.U32(&xosiz) ||
      !reader.U32(&yosiz) || !reader.Skip(16) || !reader.U16(&csiz))
    return -8;
  if (xsiz <= xosiz || ysiz <= yosiz || csiz == 0) return -8;
  uint32_t firstDepth = 0;
  for (uint32_t c = 0; c < csiz; ++c) {
    uint32_t ssiz = 0;
    if (!reader.U8(&ssiz) || !reader.Skip(2)) return -8;
    if (c == 0) firstDepth = ssiz & 0x7F;
  }
  info->width = xsiz - xosiz;
  info->height = ysiz - yosiz;
  info->codeStream = 1;
  if (csiz <= 2) {
    // One grey component, or grey with an extra channel that Decode drops.
    info->components = 1;
    info->storedBitDepth = static_cast<uint8_t>(firstDepth);
    info->colourSpace = kJp2Grey;
  } else {
    info->components = 3;
    info->storedBitDepth = 7;
    info->colourSpace = kJp2Srgb;
  }
  return 0;
}

// Reads the boxes inside "jp2h"; the position is at the start of its
// contents and `remaining` bytes belong to it (-1: up to the end).
int32_t ReadHeaderBoxes(HookReader& reader, int64_t remaining, JP2HeaderInfo* info) {
  bool haveImage = false, haveColour = false;
  while (!(haveImage && haveColour) && (remaining < 0 || remaining >= 8)) {
    BoxHeader box;
    if (!PeekBox(reader, &box)) return -2;
    if (box.type == kImageHeaderBox || box.type == kColourBox) {
      if (!reader.Skip(box.headerSize)) return -2;
      if (box.type == kImageHeaderBox) {
        uint32_t height = 0, width = 0, components = 0, depth = 0;
        if (!reader.U32(&height) || !reader.U32(&width) || !reader.U16(&components) ||
            !reader.U8(&depth))
          return -2;
        info->height = height;
        info->width = width;
        info->components = static_cast<uint16_t>(components);
        info->storedBitDepth = static_cast<uint8_t>(depth);
        haveImage = true;
      } else {
        uint32_t method = 0, colourSpace = 0;
        if (!reader.U8(&method)) return -2;
        if (method == 1 && (!reader.Skip(2) || !reader.U32(&colourSpace))) return -2;
        info->colourSpace = colourSpace;
        haveColour = true;
      }
      if (!reader.Rewind()) return -2;
    }
    if (box.length == 0) break;
    if (!reader.Skip(static_cast<int32_t>(box.length))) return -1;
    reader.Forget();
    if (remaining >= 0) remaining -= box.length;
  }
  return haveImage ? 0 : -3;
}

}  // namespace

int32_t JP2_ReadHeaderInfo(JPEG2000& codec, JP2HeaderInfo* info) {
  *info = JP2HeaderInfo();
  HookReader reader(codec);
  if (codec.Input_Seek(0, 0) != 0) return -2;
  BoxHeader box;
  if (!PeekBox(reader, &box) || box.type != kSignatureBox) return ReadCodeStreamHeader(reader, codec, info);

  // Walk the top-level boxes up to "jp2h".
  for (;;) {
    if (box.length == 0) return -3;  // the last box, and no header before it
    if (!reader.Skip(static_cast<int32_t>(box.length))) return -2;
    reader.Forget();
    if (!PeekBox(reader, &box)) return -2;
    if (box.type == kHeaderBox) break;
  }
  if (!reader.Skip(box.headerSize)) return -2;
  reader.Forget();
  int64_t contents = box.length == 0 ? -1 : box.length - box.headerSize;
  return ReadHeaderBoxes(reader, contents, info);
}

}  // namespace ombrel
