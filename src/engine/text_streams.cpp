// ASCIIHexDecode, ASCII85Decode and RunLengthDecode as step functions over
// caller buffers, byte for byte the output and result of their stream
// functions (src/filters/): the same white space, the same stand-ins for
// bad characters, the same end rules. Each keeps a few bytes of state: the
// output of a step that did not fit waits in a small queue.
#include <algorithm>
#include <cstring>

#include "engine/streaming_codecs.h"

namespace ombrel {
namespace engine {

namespace {

// The shared step over the input; `Format` supplies Take and Finish (called
// directly, so that the per-byte work inlines).
template <typename Format>
class TextStream : public StreamingCodec {
 public:
  StreamStep Run(const uint8_t* in, size_t inSize, size_t* inUsed, uint8_t* out, size_t outSize,
                 size_t* outWritten, bool inputEnds) override {
    m_out = out;
    m_room = outSize;
    m_written = 0;
    size_t used = 0;
    for (;;) {
      if (!Drain()) break;  // no room for what waits
      if (m_ended) break;
      if (used == inSize) {
        if (inputEnds) static_cast<Format*>(this)->Finish();
        if (inputEnds && Drain()) m_ended = true;
        break;
      }
      // Bytes go on while nothing waits for room and the data go on; the
      // format may take a stretch of plain input at once first.
      Format& format = *static_cast<Format*>(this);
      do {
        used += format.TakePlain(in + used, inSize - used);
        if (used == inSize) break;
        format.Take(in[used++]);
      } while (used < inSize && m_queued == 0 && !m_ended);
    }
    *inUsed = used;
    *outWritten = m_written;
    return m_ended && m_queued == m_given ? StreamStep::kEnded : StreamStep::kGoesOn;
  }
  DSResult Result() const override { return m_result; }

 protected:
  // Format::Take(byte) takes one input byte, Format::Finish() is called once
  // the input has ended (after the last Take); both Emit output and End the
  // data. Emit writes straight out while there is room and nothing waits,
  // else queues (Take runs only with the queue empty, and emits at most 4).
  // Format::TakePlain(bytes, n) may take a stretch of input the format
  // decodes as a whole (with nothing waiting), writing through Room and
  // Made; it gives the bytes it took, 0 to leave them to Take.
  size_t TakePlain(const uint8_t*, size_t) { return 0; }
  size_t Room() const { return m_room - m_written; }
  uint8_t* Next() { return m_out + m_written; }
  void Made(size_t n) { m_written += n; }
  void Emit(uint8_t byte) {
    if (m_queued == 0 && m_written < m_room) m_out[m_written++] = byte;
    else m_queue[m_queued++] = byte;
  }
  void End(DSResult result) {
    m_result = result;
    m_ended = true;
  }
  bool Ended() const { return m_ended; }

 private:
  // Writes what waits; false when the room ran out first.
  bool Drain() {
    while (m_given < m_queued) {
      if (m_written == m_room) return false;
      m_out[m_written++] = m_queue[m_given++];
    }
    m_queued = m_given = 0;
    return true;
  }

  uint8_t* m_out = nullptr;
  size_t m_room = 0, m_written = 0;
  uint8_t m_queue[4];
  uint32_t m_queued = 0, m_given = 0;
  bool m_ended = false;
  DSResult m_result = 0;
};

class HexStream : public TextStream<HexStream> {
 public:
  void Take(uint8_t c) {
    // NUL is white space here too; anything not a hex digit counts as 0.
    if (c == 0x0A || c == 0x0D || c == 0x09 || c == 0x0C || c == 0x20 || c == 0x00) return;
    if (c == '>') {
      End(0);  // a lone pending digit is dropped
      return;
    }
    if (!m_pending) {
      m_high = Value(c);
      m_pending = true;
      return;
    }
    m_pending = false;
    Emit(static_cast<uint8_t>(m_high << 4 | Value(c)));
  }
  void Finish() { End(0); }

 private:
  static uint8_t Value(uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    const uint8_t lower = c | 0x20;
    return lower >= 'a' && lower <= 'f' ? lower - 'a' + 10 : 0;
  }
  bool m_pending = false;
  uint8_t m_high = 0;
};

class Base85Stream : public TextStream<Base85Stream> {
 public:
  void Take(uint8_t c) {
    if (c == 0x0A || c == 0x0D || c == 0x09 || c == 0x0C || c == 0x20) return;
    if (m_count == 0 && c == 'z') {
      for (int i = 0; i < 4; ++i) Emit(0);
      return;
    }
    // Five characters make a group, '~' and 'z' included.
    if (c == '~' && m_marker < 0) m_marker = m_count;
    m_chars[m_count++] = c;
    if (m_count == 5) Group();
  }
  // Whole groups of five digits ('!' to 'u') between groups, while the
  // output has room for their four bytes: the common case, decoded without
  // the per-character state.
  size_t TakePlain(const uint8_t* in, size_t n) {
    if (m_count) return 0;
    size_t taken = 0;
    size_t groups = std::min(n / 5, Room() / 4);
    uint8_t* out = Next();
    for (; groups; --groups, taken += 5, out += 4) {
      uint32_t value = 0;  // modulo 2^32, as Group
      bool plain = true;
      for (int i = 0; i < 5; ++i) {
        const uint32_t digit = static_cast<uint32_t>(in[taken + i]) - 0x21;
        plain &= digit < 85;
        value = value * 85 + digit;
      }
      if (!plain) break;
      out[0] = static_cast<uint8_t>(value >> 24);
      out[1] = static_cast<uint8_t>(value >> 16);
      out[2] = static_cast<uint8_t>(value >> 8);
      out[3] = static_cast<uint8_t>(value);
    }
    Made(taken / 5 * 4);
    return taken;
  }
  void Finish() {
    // The end of the input completes a group with NUL characters; then
    // the data end without their end marker.
    if (m_count) {
      while (m_count < 5) m_chars[m_count++] = 0;
      Group();
      if (Ended()) return;
    }
    End(kEndOfData);
  }

 private:
  void Group() {
    m_count = 0;
    const int marker = m_marker;
    m_marker = -1;
    uint32_t value = 0;  // modulo 2^32
    for (int i = 0; i < 5; ++i) {
      const uint32_t digit = marker < 0 || i < marker ? static_cast<uint8_t>(m_chars[i] - 0x21)
                                                     : i == marker ? 223 : 0;
      value = value * 85 + digit;
    }
    // A final group of n characters carries n - 1 bytes.
    const int bytes = marker < 0 ? 4 : marker - 1;
    for (int i = 0; i < bytes; ++i) Emit(static_cast<uint8_t>(value >> (24 - 8 * i)));
    if (marker >= 0) End(0);
  }

  uint8_t m_chars[5];
  int m_count = 0;
  int m_marker = -1;  // where the group's first '~' is, -1 none
};

class RunLengthStream : public StreamingCodec {
 public:
  StreamStep Run(const uint8_t* in, size_t inSize, size_t* inUsed, uint8_t* out, size_t outSize,
                 size_t* outWritten, bool inputEnds) override {
    size_t used = 0, written = 0;
    while (!m_ended) {
      if (m_repeats) {  // a run being written
        const size_t n = std::min<size_t>(m_repeats, outSize - written);
        if (n == 0) break;
        std::memset(out + written, m_byte, n);
        written += n;
        m_repeats -= static_cast<uint32_t>(n);
        continue;
      }
      if (used == inSize) {
        // Data that end without the end-of-data byte, or inside a run,
        // end as the stream function's reader does.
        if (inputEnds) End(kEndOfData);
        break;
      }
      if (m_literals) {  // literal bytes being copied
        const size_t n = std::min({size_t{m_literals}, outSize - written, inSize - used});
        if (n == 0) break;
        std::memcpy(out + written, in + used, n);
        written += n;
        used += n;
        m_literals -= static_cast<uint32_t>(n);
        continue;
      }
      const uint8_t byte = in[used++];
      if (m_runPending) {
        m_runPending = false;
        m_byte = byte;
        m_repeats = m_runLength;
      } else if (byte == 128) {
        End(0);
      } else if (byte < 128) {
        m_literals = byte + 1u;
      } else {
        m_runPending = true;
        m_runLength = 257u - byte;
      }
    }
    *inUsed = used;
    *outWritten = written;
    return m_ended ? StreamStep::kEnded : StreamStep::kGoesOn;
  }
  DSResult Result() const override { return m_result; }

 private:
  void End(DSResult result) {
    m_result = result;
    m_ended = true;
  }

  uint32_t m_literals = 0;   // literal bytes still to copy
  uint32_t m_repeats = 0;    // copies of m_byte still to write
  uint32_t m_runLength = 0;  // length of the run whose byte comes next
  bool m_runPending = false;
  uint8_t m_byte = 0;
  bool m_ended = false;
  DSResult m_result = 0;
};

}  // namespace

std::unique_ptr<StreamingCodec> MakeTextStream(Filter filter) {
  switch (filter) {
    case Filter::kASCIIHex: return std::make_unique<HexStream>();
    case Filter::kASCII85: return std::make_unique<Base85Stream>();
    case Filter::kRunLength: return std::make_unique<RunLengthStream>();
    default: return nullptr;
  }
}

}  // namespace engine
}  // namespace ombrel
