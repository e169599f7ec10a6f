// Helpers of the LZW tests: code packing, running the stream functions on
// memory, and driving an LZWControl piece by piece.
#pragma once

#include <vector>

#include "ombrel/lzw.h"
#include "test_support.h"

namespace ombrel_test {

struct LzwRun {
  DSResult code;
  Bytes output;
};

inline LzwRun Decode(const Bytes& input, int32_t earlyChange = 1) {
  MemoryStream in(input), out;
  DSResult code = LZWDecode(&out, &in, 0, static_cast<int64_t>(input.size()), earlyChange);
  return {code, out.Contents()};
}

inline LzwRun Encode(const Bytes& input) {
  MemoryStream in(input), out;
  DSResult code = LZWEncode(&out, &in, static_cast<int32_t>(input.size()), 0);
  return {code, out.Contents()};
}

// The table growth a decoder makes for one code, and the width that follows.
inline void NextWidth(uint32_t code, int earlyChange, uint32_t* next, uint32_t* width, bool* first) {
  if (code == 256) {
    *next = 258, *width = 9, *first = true;
  } else if (code == 257) {
  } else if (*first) {
    *first = false;
  } else {
    ++*next;
    if (*next + earlyChange == 512) *width = 10;
    if (*next + earlyChange == 1024) *width = 11;
    if (*next + earlyChange == 2048) *width = 12;
  }
}

// Packs codes as a decoder reads them: 9 bits after Clear, one bit more when
// the next free code (plus earlyChange) reaches 512, 1024 and 2048; most or
// least significant bit first.
inline Bytes PackCodes(const std::vector<uint32_t>& codes, int earlyChange, bool lsbFirst = false) {
  Bytes out;
  uint64_t bits = 0;
  int count = 0;
  uint32_t next = 258, width = 9;
  bool first = true;
  for (uint32_t code : codes) {
    if (lsbFirst) {
      bits |= static_cast<uint64_t>(code) << count;
      count += static_cast<int>(width);
      for (; count >= 8; count -= 8, bits >>= 8) out.push_back(static_cast<uint8_t>(bits));
    } else {
      bits = (bits << width) | code;
      count += static_cast<int>(width);
      for (; count >= 8; count -= 8) out.push_back(static_cast<uint8_t>(bits >> (count - 8)));
    }
    NextWidth(code, earlyChange, &next, &width, &first);
  }
  if (count > 0) out.push_back(static_cast<uint8_t>(lsbFirst ? bits : bits << (8 - count)));
  return out;
}

// Reads back the codes of an MSB-first stream with early change 1, up to
// and including EOD.
inline std::vector<uint32_t> UnpackCodes(const Bytes& data) {
  std::vector<uint32_t> codes;
  uint64_t bits = 0;
  int count = 0;
  size_t pos = 0;
  uint32_t next = 258, width = 9;
  bool first = true;
  for (;;) {
    while (count < static_cast<int>(width) && pos < data.size()) {
      bits = (bits << 8) | data[pos++];
      count += 8;
    }
    if (count < static_cast<int>(width)) break;
    count -= static_cast<int>(width);
    uint32_t code = static_cast<uint32_t>(bits >> count) & ((1u << width) - 1);
    codes.push_back(code);
    if (code == 257) break;
    NextWidth(code, 1, &next, &width, &first);
  }
  return codes;
}

// The same control with every byte through the virtual hooks (the plain
// path), which must give exactly what the direct buffer path gives.
class HookedControl : public LZWControl {
 public:
  HookedControl() : LZWControl(ByteHooks::kThroughHooks) {}
  uint32_t NextCode() const { return m_nextCode; }
};

// The input length at which the encoder resets its table on the last byte.
inline size_t LengthResettingOnLastByte(const Bytes& data) {
  HookedControl control;
  control.StartCompress();
  Bytes out(64);
  uint32_t before = control.NextCode();
  for (size_t i = 0; i < data.size(); ++i) {
    Bytes one(1, data[i]);
    control.SetInBuffer(one.data(), 1);
    control.SetOutBuffer(out.data(), 64);
    control.Compress();
    if (before > 4000 && control.NextCode() == 258) return i + 1;
    before = control.NextCode();
  }
  return 0;
}

// An input length whose last code is written while the next free code is
// `code` (so a decoder widens its codes just before EOD when `code` + 1 is
// 512, 1024 or 2048).
inline size_t LengthEndingAtNextCode(const Bytes& data, uint32_t code) {
  HookedControl control;
  control.StartCompress();
  Bytes out(64);
  for (size_t i = 0; i < data.size(); ++i) {
    if (control.NextCode() == code) return i;
    Bytes one(1, data[i]);
    control.SetInBuffer(one.data(), 1);
    control.SetOutBuffer(out.data(), 64);
    control.Compress();
  }
  return 0;
}

// Decodes with an LZWControl fed `piece` input bytes at a time into an
// output buffer of `outSize` bytes. Returns the last status.
template <class Control = LZWControl>
int32_t DecodeInPieces(const Bytes& input, size_t piece, uint32_t outSize, Bytes* output,
                       int32_t earlyChange = 1) {
  Control control;
  control.StartDecompress(earlyChange);
  Bytes in(input), out(outSize);
  size_t pos = std::min(piece, in.size());
  control.SetInBuffer(in.data(), static_cast<uint32_t>(pos));
  control.SetOutBuffer(out.data(), outSize);
  output->clear();
  for (int guard = 0; guard < 100000000; ++guard) {
    int32_t status = control.Decompress();
    if (status == 2 || status == 5 || status == 3) {
      output->insert(output->end(), out.begin(), out.begin() + control.GetAvailOut());
      control.SetOutBuffer(out.data(), outSize);
      if (status == 3) return status;
      continue;
    }
    if (status != 1) return status;
    if (pos >= in.size()) {
      output->insert(output->end(), out.begin(), out.begin() + control.GetAvailOut());
      return status;
    }
    size_t n = std::min(piece, in.size() - pos);
    control.SetInBuffer(in.data() + pos, static_cast<uint32_t>(n));
    pos += n;
  }
  return -100;
}

}  // namespace ombrel_test
