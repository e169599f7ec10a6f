// RunLengthDecode: length byte L, then L + 1 literal bytes (L < 128) or one
// byte repeated 257 - L times (L > 128); 128 ends the data.
//
// The encoder works on a 512-byte ring in its own frame: the bytes of the
// open sequence always sit just before the read position, so a literal can
// be written straight out of the ring (in two pieces when it wraps).
#include "frame/host.h"
#include "ombrel/filters.h"

DSResult rle_decode(DSIO* out, DSIO* in, int32_t /*length*/, int64_t start) {
  DSResult code = ombrel::SeekTo(in, start);
  if (code < 0) return code;
  ombrel::DSByteReader reader;
  if (!reader.Open(in, 8192)) return reader.Code();
  for (;;) {
    int length = reader.Next();
    if (length < 0) return reader.Code();
    if (length == 128) return 0;
    if (length < 128) {
      for (int i = 0; i <= length; ++i) {
        int c = reader.Next();
        if (c < 0) return reader.Code();
        uint8_t byte = static_cast<uint8_t>(c);
        code = ombrel::WriteAll(out, &byte, 1);
        if (code < 0) return code;
      }
    } else {
      int c = reader.Next();
      if (c < 0) return reader.Code();
      uint8_t byte = static_cast<uint8_t>(c);
      for (int i = 0; i < 257 - length; ++i) {
        code = ombrel::WriteAll(out, &byte, 1);
        if (code < 0) return code;
      }
    }
  }
}

namespace {

constexpr uint32_t kRingSize = 512;
constexpr uint32_t kRingMask = kRingSize - 1;

class RunLengthEncoder {
 public:
  RunLengthEncoder(DSIO* out, DSIO* in, uint32_t count) : m_out(out), m_in(in), m_inputLeft(count) {}

  DSResult Run() {
    uint32_t first = m_inputLeft < kRingSize ? m_inputLeft : kRingSize;
    DSResult code = ombrel::HostCode(m_in->Read(m_ring, first));
    if (code < 0) return code;
    m_inputLeft -= first;
    m_unread = first;
    Open();
    for (;;) {
      if (m_unread == 0) {
        if (m_inputLeft == 0) break;
        code = Refill();
        if (code < 0) return code;
      }
      if (m_n == 0) {
        Open();
        continue;
      }
      if (m_n == 128) {
        code = Emit();
        if (code < 0) return code;
        continue;
      }
      uint8_t next = m_ring[m_readPos & kRingMask];
      if (m_repeat) {
        if (next == m_c) {
          Consume();
          ++m_n;
        } else if (m_n == 1) {
          Consume();
          m_c = next;
          m_n = 2;
          m_repeat = false;
        } else {
          code = Emit();
          if (code < 0) return code;
        }
      } else if (next != m_c) {
        Consume();
        ++m_n;
        m_c = next;
      } else {
        // Two equal bytes: the literal gives its last byte to the run.
        --m_n;
        --m_readPos;
        ++m_unread;
        code = Emit();
        if (code < 0) return code;
      }
    }
    if (m_n) {
      code = Emit();
      if (code < 0) return code;
    }
    static const uint8_t kEnd = 128;
    return ombrel::WriteAll(m_out, &kEnd, 1);
  }

 private:
  void Consume() {
    ++m_readPos;
    --m_unread;
  }

  void Open() {
    m_c = m_ring[m_readPos & kRingMask];
    Consume();
    m_n = 1;
    m_repeat = true;
  }

  DSResult Refill() {
    uint32_t want = kRingSize - m_n;
    if (want > m_inputLeft) want = m_inputLeft;
    uint32_t at = m_readPos & kRingMask;
    uint32_t first = want < kRingSize - at ? want : kRingSize - at;
    DSResult code = ombrel::HostCode(m_in->Read(m_ring + at, first));
    if (code < 0) return code;
    if (want > first) {
      code = ombrel::HostCode(m_in->Read(m_ring, want - first));
      if (code < 0) return code;
    }
    m_inputLeft -= want;
    m_unread += want;
    return 0;
  }

  // A run of one byte comes out as the literal 00 c: 257 - 1 wraps to 0.
  DSResult Emit() {
    uint32_t n = m_n;
    m_n = 0;
    if (m_repeat) {
      uint8_t run[2] = {static_cast<uint8_t>(257 - n), m_c};
      return ombrel::WriteAll(m_out, run, 2);
    }
    uint8_t length = static_cast<uint8_t>(n - 1);
    DSResult code = ombrel::WriteAll(m_out, &length, 1);
    if (code < 0) return code;
    uint32_t begin = (m_readPos - n) & kRingMask;
    uint32_t first = n < kRingSize - begin ? n : kRingSize - begin;
    code = ombrel::WriteAll(m_out, m_ring + begin, first);
    if (code < 0 || first == n) return code;
    return ombrel::WriteAll(m_out, m_ring, n - first);
  }

  DSIO* m_out;
  DSIO* m_in;
  uint8_t m_ring[kRingSize];
  uint32_t m_readPos = 0;    // running counter, taken modulo the ring size
  uint32_t m_unread = 0;     // bytes in the ring not yet consumed
  uint32_t m_inputLeft;      // bytes not yet read from the stream
  uint32_t m_n = 0;          // length of the open sequence, 0 = none
  uint8_t m_c = 0;           // last byte of the open sequence
  bool m_repeat = true;      // run (true) or literal
};

}  // namespace

DSResult rle_encode(DSIO* out, DSIO* in, int32_t count, int64_t start) {
  if (count < 1) return ombrel::kBadArgument;
  DSResult code = ombrel::SeekTo(in, start);
  if (code < 0) return code;
  RunLengthEncoder encoder(out, in, static_cast<uint32_t>(count));
  return encoder.Run();
}
