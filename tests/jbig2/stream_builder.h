// Hand-built JBIG2 data for the pipeline tests: segment headers written
// field by field (independently of the library's writer), page information
// and end-of-stripe segments, file headers, and a debug-sink recorder.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "ombrel/jbig2.h"
#include "test_support.h"

namespace jbig2_test {

using ombrel_test::Bytes;

inline void PutU32(Bytes* out, uint32_t v) {
  out->insert(out->end(), {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
}
inline void PutU16(Bytes* out, uint32_t v) { out->insert(out->end(), {uint8_t(v >> 8), uint8_t(v)}); }

struct Segment {
  uint32_t number = 0;
  uint8_t type = 0;
  std::vector<uint32_t> referred;
  uint32_t page = 1;
  Bytes data;
  bool deferred = false;
  // When set, this data length is written instead of data.size().
  bool lengthGiven = false;
  uint32_t length = 0;
};

// T.88 7.2, written out here from the standard's figures.
inline Bytes Header(const Segment& s) {
  Bytes out;
  PutU32(&out, s.number);
  const bool longPage = s.page > 255;
  out.push_back(uint8_t(s.type | (longPage ? 0x40 : 0) | (s.deferred ? 0x80 : 0)));
  const size_t count = s.referred.size();
  if (count <= 4) {
    out.push_back(uint8_t(count << 5));
  } else {
    PutU32(&out, uint32_t(count) | 0xE0000000u);
    out.insert(out.end(), (count + 8) / 8, 0);
  }
  for (uint32_t r : s.referred) {
    if (s.number <= 256)
      out.push_back(uint8_t(r));
    else if (s.number <= 65536)
      PutU16(&out, r);
    else
      PutU32(&out, r);
  }
  if (longPage)
    PutU32(&out, s.page);
  else
    out.push_back(uint8_t(s.page));
  PutU32(&out, s.lengthGiven ? s.length : uint32_t(s.data.size()));
  return out;
}

inline Bytes Whole(const Segment& s) {
  Bytes out = Header(s);
  out.insert(out.end(), s.data.begin(), s.data.end());
  return out;
}

inline Bytes PageInfoData(uint32_t width, uint32_t height, uint8_t flags = 0,
                          uint16_t striping = 0, uint32_t xres = 0, uint32_t yres = 0) {
  Bytes d;
  PutU32(&d, width);
  PutU32(&d, height);
  PutU32(&d, xres);
  PutU32(&d, yres);
  d.push_back(flags);
  PutU16(&d, striping);
  return d;
}

inline Segment Plain(uint32_t number, uint8_t type, uint32_t page, Bytes data = Bytes()) {
  Segment s;
  s.number = number;
  s.type = type;
  s.page = page;
  s.data = std::move(data);
  return s;
}

inline Segment PageInfo(uint32_t number, uint32_t page, uint32_t width, uint32_t height,
                        uint8_t flags = 0, uint16_t striping = 0) {
  return Plain(number, kJBig2PageInformation, page, PageInfoData(width, height, flags, striping));
}

inline Segment EndOfStripe(uint32_t number, uint32_t page, uint32_t row) {
  Bytes data;
  PutU32(&data, row);
  return Plain(number, kJBig2EndOfStripe, page, data);
}

inline Bytes FileHeader(uint8_t flags, uint32_t pages = 1) {
  Bytes out = {0x97, 0x4A, 0x42, 0x32, 0x0D, 0x0A, 0x1A, 0x0A, flags};
  if (!(flags & 2)) PutU32(&out, pages);
  return out;
}

inline Bytes Concat(std::initializer_list<Bytes> pieces) {
  Bytes out;
  for (const Bytes& p : pieces) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// One segment of a sequential JBIG2 stream (T.88 7.2): where its header
// and data lie.
struct SegmentPlace {
  uint32_t number, type, page, dataLength;
  std::vector<uint32_t> referred;
  size_t start, end;
};

inline uint32_t Be(const Bytes& d, size_t at, int bytes) {
  uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v = (v << 8) | d[at + i];
  return v;
}

// The segments after `start` (sequential organisation only).
inline std::vector<SegmentPlace> Segments(const Bytes& d, size_t start) {
  std::vector<SegmentPlace> segments;
  size_t pos = start;
  while (pos + 11 <= d.size()) {
    SegmentPlace s;
    s.start = pos;
    s.number = Be(d, pos, 4);
    const uint8_t flags = d[pos + 4];
    s.type = flags & 0x3F;
    pos += 5;
    uint32_t count = d[pos] >> 5;
    if (count == 7) {
      count = Be(d, pos, 4) & 0x1FFFFFFF;
      pos += 4 + (count + 8) / 8;
    } else {
      pos += 1;
    }
    const int size = s.number <= 256 ? 1 : s.number <= 65536 ? 2 : 4;
    for (uint32_t i = 0; i < count; ++i, pos += size) s.referred.push_back(Be(d, pos, size));
    const int pageSize = flags & 0x40 ? 4 : 1;
    s.page = Be(d, pos, pageSize);
    pos += pageSize;
    s.dataLength = Be(d, pos, 4);
    pos += 4 + s.dataLength;
    s.end = pos;
    segments.push_back(s);
  }
  return segments;
}

// An image's rows packed, (width + 7) / 8 bytes each, padding bits cleared.
inline Bytes PackedRows(const DJBig2Image& image) {
  Bytes rows;
  const size_t rowBytes = (image.width + 7) / 8;
  for (uint32_t y = 0; y < image.height; ++y) {
    rows.insert(rows.end(), image.Row(y), image.Row(y) + rowBytes);
    if (image.width % 8) rows.back() &= static_cast<uint8_t>(0xFF << (8 - image.width % 8));
  }
  return rows;
}

// Collects every message of the debug sink while alive.
class SinkRecorder {
 public:
  SinkRecorder() { SetDebugSink(&SinkRecorder::Take, this); }
  ~SinkRecorder() { SetDebugSink(nullptr, nullptr); }
  bool Saw(const std::string& text) const {
    for (const std::string& m : messages)
      if (m == text) return true;
    return false;
  }
  int Count(const std::string& text) const {
    int n = 0;
    for (const std::string& m : messages) n += m == text;
    return n;
  }
  std::vector<std::string> messages;

 private:
  static void Take(const char* text, void* user) {
    static_cast<SinkRecorder*>(user)->messages.push_back(text);
  }
};

}  // namespace jbig2_test
