// The RLE8 and RLE4 codes of bitmap pixel arrays, read once for both
// decoders. A pair (n, v) with n > 0 is a run of n pixels (RLE4: the two
// nibbles of v in turn, high first); (0, 0) ends a line, (0, 1) ends the
// bitmap, (0, 2, dx, dy) moves the position, and (0, n >= 3) is followed by
// n literal pixels padded to a 16-bit boundary.
//
// The walk takes bytes from a Source (int Next(): the next byte or -1 at the
// end of the data) and tells a Sink what to do:
//   bool Run(uint32_t n, uint8_t first, uint8_t second)
//   bool Literal(const uint8_t* pixels, uint32_t n)
//   bool EndOfLine()
//   bool Delta(uint32_t dx, uint32_t dy)
// A sink answering false stops the walk. The walk ends at the end-of-bitmap
// escape or where the data end, even in the middle of a code.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ombrel {
namespace bmp {

// How an RLE walk ended.
enum class RleEnd {
  kEndOfBitmap,  // the end-of-bitmap escape
  kDataEnded,    // the data ran out first (inside a code or between codes)
  kSinkStopped,  // the output refused a row
};

template <class Source, class Sink>
RleEnd WalkRle(Source& source, Sink& sink, bool nibbles) {
  uint8_t pixels[256];
  for (;;) {
    int count = source.Next();
    int value = count < 0 ? -1 : source.Next();
    if (value < 0) return RleEnd::kDataEnded;
    if (count > 0) {
      uint8_t first = static_cast<uint8_t>(nibbles ? value >> 4 : value);
      uint8_t second = static_cast<uint8_t>(nibbles ? value & 0x0F : value);
      if (!sink.Run(static_cast<uint32_t>(count), first, second)) return RleEnd::kSinkStopped;
      continue;
    }
    switch (value) {
      case 0:
        if (!sink.EndOfLine()) return RleEnd::kSinkStopped;
        break;
      case 1:
        return RleEnd::kEndOfBitmap;
      case 2: {
        int dx = source.Next();
        int dy = dx < 0 ? -1 : source.Next();
        if (dy < 0) return RleEnd::kDataEnded;
        if (!sink.Delta(static_cast<uint32_t>(dx), static_cast<uint32_t>(dy))) return RleEnd::kSinkStopped;
        break;
      }
      default: {
        // Literal pixels; the data go on at the next 16-bit boundary.
        uint32_t n = static_cast<uint32_t>(value);
        uint32_t bytes = nibbles ? (n + 1) / 2 : n;
        uint32_t got = 0;
        for (uint32_t i = 0; i < bytes; ++i) {
          int b = source.Next();
          if (b < 0) break;
          if (nibbles) {
            pixels[got++] = static_cast<uint8_t>(b >> 4);
            if (got < n) pixels[got++] = static_cast<uint8_t>(b & 0x0F);
          } else {
            pixels[got++] = static_cast<uint8_t>(b);
          }
        }
        // Pixels that came before the data ran out are still placed.
        if (got && !sink.Literal(pixels, got)) return RleEnd::kSinkStopped;
        if (got < n) return RleEnd::kDataEnded;
        if (bytes & 1) {
          if (source.Next() < 0) return RleEnd::kDataEnded;
        }
        break;
      }
    }
  }
}

// Bytes from memory, at most `length` of them.
class MemorySource {
 public:
  MemorySource(const uint8_t* data, size_t length) : m_data(data), m_left(length) {}
  int Next() {
    if (m_left == 0) return -1;
    --m_left;
    return *m_data++;
  }

 private:
  const uint8_t* m_data;
  size_t m_left;
};

}  // namespace bmp
}  // namespace ombrel
