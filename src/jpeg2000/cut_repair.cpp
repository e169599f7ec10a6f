// FindCut and RepairCut: the marker and box walk over a cut code stream.
#include "jpeg2000/cut_repair.h"

#include <cstring>

namespace ombrel {
namespace {

constexpr uint16_t kSoc = 0xFF4F;  // start of code stream
constexpr uint16_t kSot = 0xFF90;  // start of tile-part
constexpr uint16_t kEoc = 0xFFD9;  // end of code stream
constexpr uint16_t kSod = 0xFF93;  // start of tile data
constexpr size_t kSotSegment = 12; // SOT marker segment, marker included
constexpr uint32_t kCodeStreamBox = 0x6A703263;  // "jp2c"

uint16_t Read16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
uint32_t Read32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | p[3];
}

// Where the code stream starts: 0 for a raw one, after the "jp2c" box
// header in a JP2 file; false when there is none.
bool CodeStreamStart(const uint8_t* data, size_t size, size_t* start) {
  if (size >= 2 && Read16(data) == kSoc) {
    *start = 0;
    return true;
  }
  size_t at = 0;
  while (at + 8 <= size) {
    uint64_t length = Read32(data + at);
    const uint32_t type = Read32(data + at + 4);
    size_t header = 8;
    if (length == 1) {
      if (at + 16 > size) return false;
      length = static_cast<uint64_t>(Read32(data + at + 8)) << 32 | Read32(data + at + 12);
      header = 16;
    }
    if (type == kCodeStreamBox) {
      *start = at + header;
      return true;
    }
    if (length == 0 || length < header || length > size - at) return false;
    at += static_cast<size_t>(length);
  }
  return false;
}

}  // namespace

CodeStreamCut FindCut(const uint8_t* data, size_t size) {
  CodeStreamCut result;
  result.present = size;
  size_t at = 0;
  if (!CodeStreamStart(data, size, &at) || at + 2 > size || Read16(data + at) != kSoc)
    return result;
  at += 2;
  // The main header: marker segments up to the first tile-part.
  for (;;) {
    if (at + 4 > size) return result;
    const uint16_t marker = Read16(data + at);
    if (marker == kSot) break;
    if (marker == kEoc || (marker >> 8) != 0xFF) return result;
    at += 2 + Read16(data + at + 2);
  }
  // The tile-parts, each as long as its Psot says.
  for (;;) {
    // Cut between tile-parts, or inside one's header (no tile data yet):
    // the code stream is closed where that tile-part starts.
    const auto closeAt = [&](size_t end) {
      result.cut = true;
      result.kept = end;
      result.whole = static_cast<uint64_t>(end) + 2;
      return result;
    };
    if (at == size) return closeAt(at);
    if (at + 2 > size) return result;
    const uint16_t marker = Read16(data + at);
    if (marker == kEoc) return result;  // whole
    if (marker != kSot) return result;
    if (at + kSotSegment > size) return closeAt(at);
    const uint32_t length = Read32(data + at + 6);  // Psot: from SOT to the next tile-part
    if (length < kSotSegment + 2) return result;  // 0: to the end, length unknown
    if (length <= size - at) {
      at += length;
      continue;
    }
    // The tile-part is cut: its header must be there up to SOD.
    size_t inner = at + kSotSegment;
    for (;;) {
      if (inner + 2 > size) return closeAt(at);
      const uint16_t next = Read16(data + inner);
      if (next == kSod) break;
      if ((next >> 8) != 0xFF || inner + 4 > size) return closeAt(at);
      inner += 2 + Read16(data + inner + 2);
    }
    result.cut = true;
    result.kept = size;
    result.whole = static_cast<uint64_t>(at) + length + 2;
    const uint64_t limit = RepairLimit(size);
    if (result.whole - size > limit) {
      result.whole = size + limit;
      result.psotAt = at + 6;
      result.psot = static_cast<uint32_t>(result.whole - 2 - at);
    }
    return result;
  }
}

uint64_t RepairLimit(uint64_t present) {
  const uint64_t eightfold = present * 8;
  return eightfold > (uint64_t{1} << 16) ? eightfold : uint64_t{1} << 16;
}

bool RepairCut(const CodeStreamCut& cut, HostBlock* block, size_t* size, uint8_t filler) {
  if (!cut.cut) return true;
  if (cut.whole > SIZE_MAX || cut.kept > *size || cut.kept + 2 > cut.whole) return false;
  const size_t whole = static_cast<size_t>(cut.whole);
  const size_t kept = static_cast<size_t>(cut.kept);
  if (whole > block->size() && !block->Resize(whole)) return false;
  std::memset(block->data() + kept, filler, whole - 2 - kept);
  block->data()[whole - 2] = 0xFF;
  block->data()[whole - 1] = 0xD9;
  if (cut.psotAt != 0 && cut.psotAt + 4 <= kept) {
    uint8_t* psot = block->data() + cut.psotAt;
    psot[0] = static_cast<uint8_t>(cut.psot >> 24);
    psot[1] = static_cast<uint8_t>(cut.psot >> 16);
    psot[2] = static_cast<uint8_t>(cut.psot >> 8);
    psot[3] = static_cast<uint8_t>(cut.psot);
  }
  *size = whole;
  return true;
}

void Refill(const CodeStreamCut& cut, HostBlock* block, uint8_t filler) {
  if (!cut.cut || cut.whole > block->size() || cut.kept + 2 > cut.whole) return;
  std::memset(block->data() + cut.kept, filler, static_cast<size_t>(cut.whole - 2 - cut.kept));
}

}  // namespace ombrel
