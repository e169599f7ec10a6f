// LZWControl: the LZW engine over caller buffers, resumable after any byte.
//
// Decompress and Compress are small state machines over the `m_state`
// field. A code split across two input buffers is never half-read: before
// each code the control checks that the bytes it needs are there, and
// otherwise keeps the last unread byte (at most one, since a 12-bit code
// never needs more than two) in the carry until the next buffer arrives. A
// decoded string that does not fit the output stays in the string buffer
// and is handed out across as many output buffers as it takes.
//
// When the object is a plain LZWControl, the byte hooks are this class's
// own, so the loops read and write the buffers directly instead of calling
// GetNextByte and PutByte once per byte; a derived class that overrides the
// hooks gets every byte through them.
#include <endian.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <typeinfo>

#include "lzw/encoder_hash.h"
#include "ombrel/lzw.h"

namespace {
constexpr uint32_t kCarrySize = 4;

// The next free code at which codes of `width` bits give way to wider ones
// (512, 1024, 2048 less the early change); none past 12 bits.
inline int64_t WidthLimit(uint32_t width, int64_t earlyChange) {
  return width < 12 ? (int64_t{1} << width) - earlyChange : -1;
}
}  // namespace

LZWControl::LZWControl()
    : m_in(nullptr),
      m_out(nullptr),
      m_inSize(0),
      m_outSize(0),
      m_inPos(0),
      m_outPos(0),
      m_state(kReady),
      m_carry(),
      m_carryCount(0),
      m_delivered(0),
      m_finish(0),
      m_carryPos(0) {}

LZWControl::~LZWControl() = default;

void LZWControl::Init() {
  m_in = m_out = nullptr;
  m_inSize = m_outSize = 0;
  m_inPos = m_outPos = 0;
  m_carryCount = m_carryPos = 0;
}

void LZWControl::SetInBuffer(unsigned char* p, uint32_t n) {
  m_in = p;
  m_inSize = n;
  m_inPos = 0;
}

void LZWControl::SetOutBuffer(unsigned char* p, uint32_t n) {
  m_out = p;
  m_outSize = n;
  m_outPos = 0;
}

bool LZWControl::DirectHooks() const { return typeid(*this) == typeid(LZWControl); }

unsigned char* LZWControl::GetNextByte() {
  if (m_finish == 1) return nullptr;
  if (m_carryPos < m_carryCount) return &m_carry[m_carryPos++];
  if (m_in && m_inPos < m_inSize) return &m_in[m_inPos++];
  return nullptr;
}

void LZWControl::PutByte(unsigned char byte) {
  if (m_out && m_outPos < m_outSize) m_out[m_outPos++] = byte;
}

void LZWControl::FillIntBuf() {
  // Keep the carried bytes not yet handed out, then add what is left of
  // the input buffer; all of it counts as consumed.
  uint32_t kept = m_carryCount - m_carryPos;
  std::memmove(m_carry, m_carry + m_carryPos, kept);
  m_carryPos = 0;
  while (m_in && m_inPos < m_inSize && kept < kCarrySize) m_carry[kept++] = m_in[m_inPos++];
  m_carryCount = kept;
}

// ---- decoding ----

int32_t LZWControl::StartDecompress(int32_t earlyChange) {
  if (LZW_base::StartDecompress(earlyChange) != 0) return -1;
  m_detect = 1;
  SetAldusType(0);
  m_carryCount = m_carryPos = 0;
  m_delivered = 0;
  m_finish = 0;
  m_state = m_inSize < 2 ? kNeedInput : kReady;
  return 0;
}

int32_t LZWControl::DecodeNext(bool direct) {
  if (!direct) return DecompNextCode();
  auto next = [this]() -> const unsigned char* {
    if (m_carryPos < m_carryCount) return &m_carry[m_carryPos++];
    return m_inPos < m_inSize ? &m_in[m_inPos++] : nullptr;
  };
  int32_t code = LsbFirst() ? ReadCodeWith<true>(next) : ReadCodeWith<false>(next);
  return code < 0 ? -1 : DecodeCode(static_cast<uint32_t>(code));
}

namespace {

// Writes an entry's length, prefix and byte with one 8-byte store, keeping
// its spare bytes: a later read of the entry then gets the stored word
// forwarded instead of waiting for three narrow stores to land.
constexpr uint32_t kNoPosition = 0xFFFFFFFF;

// Copies n > 0 bytes from an earlier place of the same buffer (from + n <=
// to) sixteen at a time; up to 15 bytes past to + n are overwritten, which
// the caller has room for. Every byte that counts is read before any store
// can reach it, since all of them lie before `to`.
inline void CopyEarlier(uint8_t* to, const uint8_t* from, uint32_t n) {
  uint32_t k = 0;
  do {
    uint8_t chunk[16];
    std::memcpy(chunk, from + k, 16);
    std::memcpy(to + k, chunk, 16);
    k += 16;
  } while (k < n);
}

inline void StoreEntry(LZW_base::Entry* entry, uint32_t length, uint32_t prefix, uint8_t byte) {
  static_assert(sizeof(LZW_base::Entry) == 8 && offsetof(LZW_base::Entry, byte) == 4, "layout");
  uint64_t word;
  std::memcpy(&word, entry, 8);
  uint8_t fields[5];
  const uint16_t length16 = static_cast<uint16_t>(length), prefix16 = static_cast<uint16_t>(prefix);
  std::memcpy(fields, &length16, 2);
  std::memcpy(fields + 2, &prefix16, 2);
  fields[4] = byte;
  std::memcpy(&word, fields, 5);
  std::memcpy(entry, &word, 8);
}

}  // namespace

// The decoding step of LZW_base::DecodeCode, run with the hot state in
// locals and every string written straight into the output. It stops before
// a code whose string does not fit the output (without taking the code) and
// before a code that the input cannot complete. Input bits are gathered up
// to eight bytes at a time; whole bytes not used by a code are given back on
// the way out, so the input position and bit accumulator are what the
// byte-by-byte reader leaves. The previous string, which the next code may
// repeat, is wherever it was written; it too is copied back to the string
// buffer on the way out.
//
// A code made during the run names a string that already lies in the output
// as one piece: the previous string and the first byte of the one after it.
// The run notes where (in the table block, behind the entries) and copies
// such a string from there instead of walking its prefix chain back byte by
// byte. It notes it only where the chain gives exactly those bytes, which
// damaged data can break (a code beyond the table, strings at the length
// limit); other codes, and codes made before the run, walk their chains.
LZWControl::RunOutcome LZWControl::DecodeRun() {
  return LsbFirst() ? DecodeRunIn<true>() : DecodeRunIn<false>();
}

template <bool lsbFirst>
LZWControl::RunOutcome LZWControl::DecodeRunIn() {
  Entry* const table = m_table;
  uint32_t* const where = ombrel::lzw::StringPositions(table);
  const unsigned char* const in = m_in;
  const uint32_t inSize = m_inSize;
  uint8_t* const out = m_out;
  const uint32_t outSize = m_outSize;
  const int64_t earlyChange = m_earlyChange;
  uint32_t inPos = m_inPos, outPos = m_outPos;
  uint64_t bits = m_bits;
  uint32_t bitCount = m_bitCount, width = m_codeWidth;
  uint32_t next = m_nextCode, previous = m_previousCode;
  int32_t firstCode = m_firstCode;
  uint8_t firstByte = m_firstByte;
  // The previous string: in the string buffer until this run has written
  // one, then the `length` bytes before the output position.
  const uint32_t runStart = outPos;
  uint32_t length = m_stringLength;
  // Codes from validFrom up were made in this run; `chained`: the previous
  // string lies before the output position and is its code's chain.
  uint32_t validFrom = next;
  bool chained = false;
  // The next free code at which the width grows.
  int64_t widthLimit = WidthLimit(width, earlyChange);
  RunOutcome outcome;
  for (;;) {
    if (bitCount < width) {
      if (inSize - inPos >= 8) {
        uint64_t word;
        std::memcpy(&word, in + inPos, 8);
        const uint32_t take = (63 - bitCount) >> 3;
        if constexpr (lsbFirst) {
          word = le64toh(word);
          bits |= (word & ((uint64_t{1} << (8 * take)) - 1)) << bitCount;
        } else {
          word = be64toh(word);
          bits = (bits << (8 * take)) | (word >> (64 - 8 * take));
        }
        inPos += take;
        bitCount += 8 * take;
      } else {
        while (bitCount < width && inPos < inSize) {
          if constexpr (lsbFirst) {
            bits |= static_cast<uint64_t>(in[inPos++]) << bitCount;
          } else {
            bits = (bits << 8) | in[inPos++];
          }
          bitCount += 8;
        }
        if (bitCount < width) {
          outcome = kRunNeedsInput;
          goto done;
        }
      }
    }
    const uint32_t mask = (1u << width) - 1;
    uint32_t code = lsbFirst ? static_cast<uint32_t>(bits) & mask
                             : static_cast<uint32_t>(bits >> (bitCount - width)) & mask;
    if (__builtin_expect(code - kClear < 2, 0)) {  // Clear or EOD
      bitCount -= width;
      if constexpr (lsbFirst) bits >>= width;
      length = 0;
      chained = false;
      if (code == kEOD) {
        outcome = kRunEnded;
        goto done;
      }
      next = kFirstFree, firstCode = 1, width = 9;
      validFrom = next;
      widthLimit = WidthLimit(width, earlyChange);
      continue;
    }
    if (next > kTableSize - 1) next = kTableSize - 1;
    uint32_t newLength;
    if (code < 256) {
      newLength = 1;
    } else if (code < next) {
      newLength = table[code].length;  // never above kStringSize
    } else if (code == next) {
      newLength = std::min<uint32_t>(length + 1, kStringSize);
    } else {
      newLength = length;
    }
    // (Far from the end of the output every string fits.)
    if (__builtin_expect(outSize - outPos < kStringSize && newLength > outSize - outPos, 0)) {
      outcome = kRunNoRoom;
      goto done;
    }
    bitCount -= width;
    if constexpr (lsbFirst) bits >>= width;
    uint8_t* const target = out + outPos;
    // (At the start of a step `firstByte` is the first byte of the previous
    // string, so a repeat of that string keeps it.)
    // Whether the string written now is its code's chain.
    bool nowChained = true;
    if (code < 256) {
      firstByte = static_cast<uint8_t>(code);
      target[0] = firstByte;
    } else if (code < next) {
      const uint32_t at = code >= validFrom ? where[code] : kNoPosition;
      if (at != kNoPosition) {
        const uint8_t* const from = out + at;
        firstByte = from[0];
        if (outSize - outPos >= newLength + 16) {
          CopyEarlier(target, from, newLength);
        } else {
          std::memcpy(target, from, newLength);
        }
      } else {
        uint32_t position = newLength, link = code;
        while (position > 1) {
          target[--position] = table[link].byte;
          link = table[link].prefix;
        }
        firstByte = table[link].byte;
        target[0] = firstByte;
      }
      nowChained = true;
    } else {
      std::memcpy(target, outPos != runStart ? target - length : m_string, length);
      if (code == next) {
        if (length < kStringSize) target[length] = firstByte;
        nowChained = chained && length < kStringSize && !firstCode;
      } else {
        code = next;
        nowChained = false;
      }
    }
    if (__builtin_expect(firstCode, 0)) {
      firstCode = 0;
    } else {
      // The whole entry is built in a register and stored at once (its
      // spare bytes are carried over as they are).
      StoreEntry(&table[next], std::min<uint32_t>(length + 1, kStringSize), previous, firstByte);
      // Its string: the previous one and this one's first byte.
      where[next] = chained && length < kStringSize ? outPos - length : kNoPosition;
      if (++next == widthLimit && width < 12) {
        ++width;
        widthLimit = WidthLimit(width, earlyChange);
      }
    }
    previous = code;
    length = newLength;
    chained = nowChained;
    outPos += newLength;
  }
done:
  // Give back the whole bytes no code has used yet.
  const uint32_t unused = bitCount >> 3;
  inPos -= unused;
  bitCount -= 8 * unused;
  if constexpr (!lsbFirst) bits >>= 8 * unused;
  m_bits = static_cast<uint32_t>(bits & ((uint64_t{1} << bitCount) - 1));
  m_bitCount = bitCount;
  m_inPos = inPos;
  m_outPos = outPos;
  m_codeWidth = width;
  m_nextCode = next;
  m_previousCode = previous;
  m_firstCode = firstCode;
  m_firstByte = firstByte;
  m_stringLength = length;
  // (With no string left, the buffer keeps the first byte of the last one.)
  if (outPos != runStart) {
    if (length) {
      std::memcpy(m_string, out + outPos - length, length);
    } else {
      m_string[0] = firstByte;
    }
  }
  return outcome;
}

int32_t LZWControl::PocessOut() { return DeliverString(DirectHooks()); }

int32_t LZWControl::DeliverString(bool direct) {
  const uint32_t length = m_stringLength;
  if (direct) {
    uint32_t room = m_outSize - m_outPos;
    uint32_t left = length - m_delivered;
    uint32_t n = left < room ? left : room;
    std::memcpy(m_out + m_outPos, m_string + m_delivered, n);
    m_outPos += n;
    m_delivered += n;
  } else {
    while (m_outPos < m_outSize && m_delivered < length) PutByte(m_string[m_delivered++]);
  }
  if (m_delivered < length) return 2;
  m_delivered = 0;
  return 0;
}

int32_t LZWControl::Decompress() {
  if (!m_in) return -2;
  if (!m_out) return -3;
  if (!HasTables()) return -1;
  // After EOD nothing more is decoded: the bytes that follow it (padding,
  // or whatever else shares the input) are not LZW data.
  if (m_state == kDecodeEnded) return 3;
  if (m_detect) {
    if (Available() < 2) {
      FillIntBuf();
      m_state = kNeedInput;
      return 1;
    }
    // Old-style TIFF data starts with Clear written least significant bit
    // first: a zero byte, then a byte whose lowest bit is set (the rest of
    // it belongs to the next code, so it is not compared, as TIFF readers
    // do). Most significant bit first, Clear starts with 80.
    unsigned char head[2];
    uint32_t carried = m_carryCount - m_carryPos;
    for (uint32_t i = 0; i < 2; ++i)
      head[i] = i < carried ? m_carry[m_carryPos + i] : m_in[m_inPos + i - carried];
    if (head[0] == 0x00 && (head[1] & 0x01) != 0) {
      SetAldusType(1);
      m_earlyChange = 0;
    } else {
      SetAldusType(0);
    }
    m_detect = 0;
  }
  const bool direct = DirectHooks();
  if (m_state == kDelivering) {
    if (DeliverString(direct) == 2) return 2;
    m_state = kReady;
  }
  if (m_state == kNeedInput) {
    if (Available() < NeedBytesForNextCode()) {
      FillIntBuf();
      return 1;
    }
    m_state = kReady;
  }
  if (NeedBytesForNextCode() > Available()) {
    FillIntBuf();
    m_state = kNeedInput;
    return 1;
  }
  for (;;) {
    // (The run keeps the width rule of early change 0 and 1 only.)
    if (direct && m_carryPos == m_carryCount && (m_earlyChange == 0 || m_earlyChange == 1)) {
      const RunOutcome outcome = DecodeRun();
      if (outcome == kRunNeedsInput) break;
      if (outcome == kRunEnded) {
        m_state = kDecodeEnded;
        return m_outPos >= m_outSize ? 5 : 3;
      }
      // The next string does not fit: it goes through the string buffer.
    }
    const int32_t result = DecodeNext(direct);
    if (result == 1) {
      m_state = kDecodeEnded;
      return m_outPos >= m_outSize ? 5 : 3;
    }
    if (result < 0) return result;
    if (DeliverString(direct) == 2) {
      m_state = kDelivering;
      return 2;
    }
    if (NeedBytesForNextCode() > Available()) break;
  }
  FillIntBuf();
  m_state = kNeedInput;
  return 1;
}

// ---- encoding ----

int32_t LZWControl::StartCompress() {
  if (LZW_base::StartCompress() != 0) return -1;
  m_delivered = 0;
  m_finish = 0;
  m_state = kCompressing;
  WriteCode(kClear);
  return 0;
}

int32_t LZWControl::FinishCompress() {
  m_finish = 1;
  return 0;
}

int32_t LZWControl::ProccesCompressOut() { return DeliverPending(DirectHooks()); }

int32_t LZWControl::DeliverPending(bool direct) {
  const uint32_t count = m_pendingCount;
  if (direct) {
    uint32_t room = m_outSize - m_outPos;
    uint32_t left = count - m_delivered;
    uint32_t n = left < room ? left : room;
    std::memcpy(m_out + m_outPos, m_pending + m_delivered, n);
    m_outPos += n;
    m_delivered += n;
  } else {
    while (m_outPos < m_outSize && m_delivered < count) PutByte(m_pending[m_delivered++]);
  }
  if (m_delivered < count) return 2;
  m_delivered = 0;
  m_pendingCount = 0;
  return 0;
}

// The encoding step of LZW_base::CompressByte with the hot state in
// locals, the codes packed straight into the output. It runs while input is
// left and the output has room for everything one byte can make (three
// codes) and the bytes still in the accumulator, so nothing is left pending.
void LZWControl::CompressRun() {
  using namespace ombrel::lzw;
  if (m_outSize < 16) return;
  uint32_t* const hash = reinterpret_cast<uint32_t*>(m_table);
  const unsigned char* const in = m_in;
  const uint32_t inSize = m_inSize;
  uint8_t* const out = m_out;
  const uint32_t outEnd = m_outSize - 16;
  uint32_t inPos = m_inPos, outPos = m_outPos;
  uint32_t bitCount = m_bitCount, width = m_codeWidth;
  uint32_t prefix = m_prefix, next = m_nextCode;
  // Codes gather in the low bits of a 64-bit word and leave four bytes at a
  // time; on the way out the whole bytes are written and the rest goes back
  // to the engine's accumulator, top-aligned as WriteCode keeps it.
  uint64_t bits = bitCount ? m_bits >> (32 - bitCount) : 0;
  auto write = [&](uint32_t code) {
    bits = (bits << width) | code;
    bitCount += width;
    if (bitCount >= 32) {
      bitCount -= 32;
      const uint32_t word = htobe32(static_cast<uint32_t>(bits >> bitCount));
      std::memcpy(out + outPos, &word, 4);
      outPos += 4;
    }
  };
  if (m_firstCode && inPos < inSize && outPos <= outEnd) {
    m_firstCode = 0;
    prefix = in[inPos++];
  }
  if (!m_firstCode) {
    while (inPos < inSize && outPos <= outEnd) {
      const uint8_t byte = in[inPos++];
      const uint32_t found = FindString(hash, prefix, byte);
      if (found != kNotFound) {
        prefix = found;
        continue;
      }
      write(prefix);
      AddString(hash, prefix, byte, next);
      ++next;
      prefix = byte;
      if (next == 512) {
        width = 10;
      } else if (next == 1024) {
        width = 11;
      } else if (next == 2048) {
        width = 12;
      } else if (next == 4096) {
        write(prefix);
        write(kClear);
        ClearHash(hash);
        next = kFirstFree;
        width = 9;
        // A new table: the next byte starts a string of its own.
        if (inPos >= inSize || outPos > outEnd) {
          m_firstCode = 1;
          break;
        }
        prefix = in[inPos++];
      }
    }
  }
  while (bitCount >= 8) {
    bitCount -= 8;
    out[outPos++] = static_cast<uint8_t>(bits >> bitCount);
  }
  m_freeHead = next < kTableSize ? next : kNoNode;
  m_inPos = inPos;
  m_outPos = outPos;
  m_bits = bitCount ? static_cast<uint32_t>(bits & ((1u << bitCount) - 1)) << (32 - bitCount) : 0;
  m_bitCount = bitCount;
  m_codeWidth = width;
  m_prefix = prefix;
  m_nextCode = next;
}

int32_t LZWControl::Compress() {
  if (!m_in) return -2;
  if (!m_out) return -3;
  if (!HasTables()) return -1;
  const bool direct = DirectHooks();
  if (m_state == kCompressEnding) return DeliverPending(direct) == 2 ? 8 : 6;
  if (m_inPos >= m_inSize && !m_finish) return 1;
  if (DeliverPending(direct) == 2) return 2;
  for (;;) {
    int32_t result;
    if (direct) {
      if (!m_finish) {
        CompressRun();
        if (m_inPos >= m_inSize) return 1;
      }
      result = CompressByte(m_finish || m_inPos >= m_inSize ? nullptr : &m_in[m_inPos++]);
    } else {
      result = CompressNextChar();
    }
    if (result == 7) {
      m_state = kCompressEnding;
      return DeliverPending(direct) == 2 ? 8 : 6;
    }
    if (DeliverPending(direct) == 2) return m_finish ? 8 : 2;
    if (m_inPos >= m_inSize && !m_finish) return 1;
  }
}
