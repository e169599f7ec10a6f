// DSBitStream: bit-level reading and writing of a caller's buffer, most
// significant bit first, and ReverseBuffer for the other fill order.
//
// Writing never clears bits it skips over: a byte entered at bit offset 0 by
// WriteBits is stored whole (its unused low bits become 0), while bits added
// to a partly written byte are ORed in and rely on the rest being 0.
#include <cstring>

#include "ombrel/ccitt.h"

namespace {

constexpr uint8_t ReverseByte(unsigned v) {
  unsigned r = 0;
  for (int i = 0; i < 8; ++i) r |= ((v >> i) & 1u) << (7 - i);
  return static_cast<uint8_t>(r);
}

struct ReverseTable {
  uint8_t bytes[256];
  constexpr ReverseTable() : bytes() {
    for (unsigned i = 0; i < 256; ++i) bytes[i] = ReverseByte(i);
  }
};
constexpr ReverseTable kReverse;

// A shift by 32 is undefined for a 32-bit value, so the full mask is a case of its own.
inline uint32_t LowMask(uint32_t count) { return count >= 32 ? 0xFFFFFFFFu : (1u << count) - 1; }

// Leading bits of `byte` (from bit 7 down) equal to `bit`, at most `limit`.
inline uint32_t LeadingRun(uint32_t byte, uint32_t bit, uint32_t limit) {
  uint32_t x = (bit ? ~byte : byte) & 0xFF;  // the run becomes leading zeros
  // __builtin_clz is undefined for 0, so a byte that matches throughout counts as 8 without it.
  // The 24 takes off the upper bits of the 32-bit word.
  uint32_t run = x ? static_cast<uint32_t>(__builtin_clz(x)) - 24 : 8;
  return run < limit ? run : limit;
}

}  // namespace

void DSBitStream::SetBuffer(uint8_t* buffer, uint32_t size) {
  m_buffer = buffer;
  m_size = size;
  m_bitOffset = 0;
  m_bytePos = 0;
}

// Origin 1 counts from the current position, 2 from the end, other values from the start. The end
// itself is refused as a target, and a refusal leaves the position as it was. With 10 bytes,
// origin 2 and bitOffset -3 the target is bit 77: byte 9, bit 5.
uint32_t DSBitStream::Seek(uint32_t origin, int32_t bitOffset, int32_t byteOffset) {
  int64_t base = 0;
  if (origin == 1) base = static_cast<int64_t>(m_bytePos) * 8 + m_bitOffset;
  if (origin == 2) base = static_cast<int64_t>(m_size) * 8;
  int64_t target = base + static_cast<int64_t>(byteOffset) * 8 + bitOffset;
  if (target < 0 || target / 8 >= static_cast<int64_t>(m_size)) return 0xFFFFFFFFu;
  m_bytePos = static_cast<uint32_t>(target / 8);
  m_bitOffset = static_cast<uint32_t>(target % 8);
  return 0;
}

uint32_t DSBitStream::PeakOneBit() {
  if (IsEmpty()) return 0xFFFFFFFFu;
  return (m_buffer[m_bytePos] >> (7 - m_bitOffset)) & 1u;
}

uint32_t DSBitStream::ReadOneBit() {
  uint32_t bit = PeakOneBit();
  if (bit != 0xFFFFFFFFu && ++m_bitOffset == 8) {
    m_bitOffset = 0;
    ++m_bytePos;
  }
  return bit;
}

// Returns how many bits it got, right-aligned in value, without moving. A request for 0 bits
// leaves value untouched; at the end of the data value becomes 0. For 4 bits at bit offset 6, span
// is 10, two bytes are gathered, and a shift by 6 drops the bits behind the field.
uint32_t DSBitStream::PeakBits(uint32_t& value, uint32_t count) {
  if (count == 0) return 0;
  if (count > 32) count = 32;
  uint32_t left = BitsLeft();
  if (count > left) count = left;
  value = 0;
  if (count == 0) return 0;
  uint32_t span = m_bitOffset + count;  // bits from the start of the current byte
  uint32_t bytes = (span + 7) / 8;      // at most 5
  uint64_t acc = 0;
  for (uint32_t i = 0; i < bytes; ++i) acc = (acc << 8) | m_buffer[m_bytePos + i];
  value = static_cast<uint32_t>(acc >> (bytes * 8 - span)) & LowMask(count);
  return count;
}

uint32_t DSBitStream::ReadBits(uint32_t& value, uint32_t count) {
  uint32_t got = PeakBits(value, count);
  uint32_t bits = m_bitOffset + got;
  m_bytePos += bits / 8;
  m_bitOffset = bits % 8;
  return got;
}

uint32_t DSBitStream::SkipBits(uint32_t count) {
  uint32_t left = BitsLeft();
  if (count > left) count = left;
  uint32_t bits = m_bitOffset + count;  // no overflow: count <= bits left
  m_bytePos += bits / 8;
  m_bitOffset = bits % 8;
  return count;
}

// Takes the run in three steps: the rest of a partly read byte, whole bytes, then the start of the
// byte where the run or the limit ends. Capping limit at the bits left keeps the buffer reads in
// bounds.
uint32_t DSBitStream::SkipSpecBits(int32_t bit, uint32_t limit) {
  const uint32_t b = bit ? 1u : 0u;
  uint32_t left = BitsLeft();
  if (limit > left) limit = left;
  uint32_t skipped = 0;
  if (m_bitOffset != 0 && limit > 0) {
    uint32_t inByte = 8 - m_bitOffset;
    // The shift fills the low end with zeros, which would pass for a run of 0 bits; the limit of
    // inByte keeps them out of the count.
    uint32_t byte = (m_buffer[m_bytePos] << m_bitOffset) & 0xFF;
    uint32_t run = LeadingRun(byte, b, inByte < limit ? inByte : limit);
    skipped = run;
    m_bitOffset += run;
    if (m_bitOffset < 8) return skipped;  // a bit differs or the limit is reached
    m_bitOffset = 0;
    ++m_bytePos;
  }
  const uint8_t whole = b ? 0xFF : 0x00;
  while (limit - skipped >= 8 && m_buffer[m_bytePos] == whole) {
    ++m_bytePos;
    skipped += 8;
  }
  if (skipped < limit) {
    uint32_t run = LeadingRun(m_buffer[m_bytePos], b, limit - skipped);
    skipped += run;
    m_bitOffset = run;  // below 8: a whole matching byte was taken above
  }
  return skipped;
}

uint32_t DSBitStream::WriteOneBit(uint32_t bit) {
  if (IsEmpty()) return 0;
  if (bit) m_buffer[m_bytePos] |= static_cast<uint8_t>(0x80u >> m_bitOffset);
  if (++m_bitOffset == 8) {
    m_bitOffset = 0;
    ++m_bytePos;
  }
  return 1;
}

// At bit offset 5, the 10 bits 0x2AB split into 3 and 7: 101 is ORed into the current byte, and
// the next byte is stored as 0x56, the last 7 bits and a 0.
uint32_t DSBitStream::WriteBitsSlow(uint32_t value, uint32_t count) {
  if (count > 32) count = 32;
  value &= LowMask(count);
  uint32_t left = BitsLeft();
  if (count > left) {
    value >>= count - left;  // keep the leading bits that fit
    count = left;
  }
  if (count == 0) return 0;
  const uint32_t written = count;
  if (m_bitOffset != 0) {
    uint32_t room = 8 - m_bitOffset;
    if (count < room) {
      m_buffer[m_bytePos] |= static_cast<uint8_t>(value << (room - count));
      m_bitOffset += count;
      return written;
    }
    count -= room;
    m_buffer[m_bytePos++] |= static_cast<uint8_t>(value >> count);
    m_bitOffset = 0;
  }
  while (count >= 8) {
    count -= 8;
    m_buffer[m_bytePos++] = static_cast<uint8_t>(value >> count);
  }
  if (count) {
    m_buffer[m_bytePos] = static_cast<uint8_t>(value << (8 - count));
    m_bitOffset = count;
  }
  return written;
}

uint32_t DSBitStream::WriteMultiBits(uint32_t bit, int32_t count) {
  if (count <= 0) return 0;
  uint32_t n = static_cast<uint32_t>(count);
  uint32_t left = BitsLeft();
  if (n > left) n = left;
  // The bulk path below needs at least as many bits as the partial byte has open, or rest would
  // wrap below 0; 31 is well above the 7 that can be open.
  if (n < 31) return WriteBits(bit ? LowMask(n) : 0, n);
  uint32_t rest = n;
  if (m_bitOffset != 0) {
    if (bit) m_buffer[m_bytePos] |= static_cast<uint8_t>(0xFFu >> m_bitOffset);
    rest -= 8 - m_bitOffset;
    m_bitOffset = 0;
    ++m_bytePos;
  }
  uint32_t bytes = rest / 8;
  memset(m_buffer + m_bytePos, bit ? 0xFF : 0x00, bytes);
  m_bytePos += bytes;
  WriteBits(bit ? LowMask(rest % 8) : 0, rest % 8);
  return n;
}

void DSBitStream::AlignBitsMax() {
  if (m_bitOffset != 0) {
    m_bitOffset = 0;
    ++m_bytePos;
  }
}

// Carries full bytes out of the bit offset; unlike AlignBitsMax it keeps the position in bits the
// same.
void DSBitStream::AlignBitsMin() {
  m_bytePos += m_bitOffset / 8;
  m_bitOffset %= 8;
}

// Distance in bits, negative when this stream is behind. The buffers are not compared, so the
// result has a meaning only for two positions in the same one: byte 3, bit 2 minus byte 1, bit 7
// is 11.
int32_t DSBitStream::operator-(const DSBitStream& other) const {
  return (static_cast<int32_t>(m_bitOffset) - static_cast<int32_t>(other.m_bitOffset)) +
         (static_cast<int32_t>(m_bytePos) - static_cast<int32_t>(other.m_bytePos)) * 8;
}

// Each byte is read before its place is written, so source and destination may be the same buffer,
// as the overload below relies on. The order of the bytes stays.
void ReverseBuffer(uint8_t* destination, const uint8_t* source, uint32_t length) {
  for (uint32_t i = 0; i < length; ++i) destination[i] = kReverse.bytes[source[i]];
}

void ReverseBuffer(uint8_t* buffer, uint32_t length) { ReverseBuffer(buffer, buffer, length); }
