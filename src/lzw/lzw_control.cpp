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
// Unless a derived class says its byte hooks are its own (ByteHooks::
// kThroughHooks), the hooks are this class's, so the loops read and write
// the buffers directly instead of calling GetNextByte and PutByte once per
// byte. Codes the table does not hold are tolerated as PDF readers do,
// counted, and reported through the debug sink with their byte position.
#include <endian.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <type_traits>

#include "frame/damage_report.h"
#include "lzw/control_work.h"
#include "lzw/decode_table.h"
#include "lzw/encoder_hash.h"
#include "lzw/status.h"
#include "ombrel/lzw.h"

using ombrel::lzw::CodeResult;
using ombrel::lzw::DecodeStatus;
using ombrel::lzw::EncodeStatus;

namespace {
constexpr uint32_t kCarrySize = 4;

// The next free code at which codes of `width` bits give way to wider ones
// (512, 1024, 2048 less the early change); none past 12 bits.
inline int64_t WidthLimit(uint32_t width, int64_t earlyChange) {
  return width < 12 ? (int64_t{1} << width) - earlyChange : -1;
}
}  // namespace

LZWControl::LZWControl() : LZWControl(ByteHooks::kBuffers) {}

LZWControl::LZWControl(ByteHooks hooks)
    : m_in(nullptr),
      m_out(nullptr),
      m_inSize(0),
      m_outSize(0),
      m_inPos(0),
      m_outPos(0),
      m_state(State::kReady),
      m_carry(),
      m_carryCount(0),
      m_delivered(0),
      m_finish(0),
      m_work() {
  new (m_work) Work();
  work().hooks = hooks;
}

uint32_t LZWControl::Available() { return m_inSize - m_inPos + m_carryCount - work().carryPos; }

bool LZWControl::DirectHooks() { return work().hooks == ByteHooks::kBuffers; }

LZWControl::~LZWControl() = default;

void LZWControl::Init() {
  m_in = m_out = nullptr;
  m_inSize = m_outSize = 0;
  m_inPos = m_outPos = 0;
  m_carryCount = work().carryPos = 0;
  work().inputBefore = 0;
}

void LZWControl::SetInBuffer(unsigned char* p, uint32_t n) {
  work().inputBefore += m_inPos;
  m_in = p;
  m_inSize = n;
  m_inPos = 0;
}

void LZWControl::SetOutBuffer(unsigned char* p, uint32_t n) {
  m_out = p;
  m_outSize = n;
  m_outPos = 0;
}

unsigned char* LZWControl::GetNextByte() {
  if (m_finish == 1) return nullptr;
  if (work().carryPos < m_carryCount) return &m_carry[work().carryPos++];
  if (m_in && m_inPos < m_inSize) return &m_in[m_inPos++];
  return nullptr;
}

void LZWControl::PutByte(unsigned char byte) {
  if (m_out && m_outPos < m_outSize) m_out[m_outPos++] = byte;
}

void LZWControl::FillIntBuf() {
  // Keep the carried bytes not yet handed out, then add what is left of
  // the input buffer; all of it counts as consumed.
  uint32_t kept = m_carryCount - work().carryPos;
  std::memmove(m_carry, m_carry + work().carryPos, kept);
  work().carryPos = 0;
  while (m_in && m_inPos < m_inSize && kept < kCarrySize) m_carry[kept++] = m_in[m_inPos++];
  m_carryCount = kept;
}

// ---- decoding ----

int32_t LZWControl::StartDecompress(int32_t earlyChange) {
  if (LZW_base::StartDecompress(earlyChange) != 0) {
    m_state = State::kFailed;
    return -1;
  }
  m_detect = 1;
  SetAldusType(0);
  m_carryCount = work().carryPos = 0;
  work().inputBefore = -static_cast<int64_t>(m_inPos);
  m_delivered = 0;
  m_finish = 0;
  m_state = m_inSize < 2 ? State::kNeedInput : State::kReady;
  return 0;
}

void LZWControl::ReportInvalidCode(int64_t fedBytes, uint32_t bitsBack) {
  const int64_t bit = fedBytes * 8 - bitsBack;
  ombrel::ReportDamageAtByte(ombrel::damage_codec::kLzw, ombrel::DamageSeverity::kRecovered,
                             bit > 0 ? static_cast<uint64_t>(bit) / 8 : 0,
                             "code not in the table, taken as the next free code");
}

CodeResult LZWControl::DecodeNext(bool direct) {
  const uint32_t damaged = m_invalidCodes, width = m_codeWidth;
  CodeResult result;
  if (direct) {
    auto nextByte = [this]() -> const unsigned char* {
      if (work().carryPos < m_carryCount) return &m_carry[work().carryPos++];
      return m_inPos < m_inSize ? &m_in[m_inPos++] : nullptr;
    };
    using ombrel::lzw::ReadCode;
    const int32_t code = LsbFirst() ? ReadCode<true>(m_bits, m_bitCount, m_codeWidth, nextByte)
                                    : ReadCode<false>(m_bits, m_bitCount, m_codeWidth, nextByte);
    result = code < 0 ? CodeResult::kNoCode : DecodeCode(static_cast<uint32_t>(code));
  } else {
    result = static_cast<CodeResult>(DecompNextCode());
  }
  if (m_invalidCodes != damaged) {
    const int64_t fed = work().inputBefore + m_inPos - (m_carryCount - work().carryPos);
    ReportInvalidCode(fed, m_bitCount + width);
  }
  return result;
}

namespace {

// Copies n > 0 bytes from an earlier place of the same buffer (from + n <=
// to): long strings with memcpy, short ones sixteen bytes at a time, which
// overwrites up to 15 bytes past to + n; the caller has room for them.
// Every byte that counts is read before any store can reach it, since all
// of them lie before `to`.
inline void CopyEarlier(uint8_t* to, const uint8_t* from, uint32_t n) {
  if (n > 64) {
    std::memcpy(to, from, n);
    return;
  }
  uint32_t k = 0;
  do {
    uint8_t chunk[16];
    std::memcpy(chunk, from + k, 16);
    std::memcpy(to + k, chunk, 16);
    k += 16;
  } while (k < n);
}

// Tops the bit register up from the eight input bytes at `ip` (all of them
// readable) with the whole bytes that fit below 64 bits, none once 56 or
// more bits are held; returns how many bytes it took.
template <bool lsbFirst>
inline uint64_t TopUpBits(const unsigned char* ip, uint64_t& bits, uint64_t& bitCount) {
  uint64_t word;
  std::memcpy(&word, ip, 8);
  const uint64_t take = (63 - bitCount) >> 3;
  if constexpr (lsbFirst) {
    word = le64toh(word);
    bits |= (word & ((uint64_t{1} << (8 * take)) - 1)) << bitCount;
  } else {
    // (Two shifts, so that taking no byte shifts by 63 at most.)
    word = be64toh(word);
    bits = (bits << (8 * take)) | ((word >> 1) >> (63 - 8 * take));
  }
  bitCount += 8 * take;
  return take;
}

}  // namespace

// The decoding step of LZW_base::DecodeCode, run with the hot state in
// locals and every string written straight into the output: each string is
// stored eight bytes at a time from the table (lzw/decode_table.h), or, when
// it was made during this run and so lies in the output as one piece (the
// previous string and the first byte of the one after it), copied from
// there; a table position behind the entries notes where. Entries that
// damaged data has made inconsistent are written by walking the prefix
// chain, as the plain decoder does.
//
// A string that does not fit the output goes to the string buffer, as much
// of it as fits is delivered, and the run ends (the control then hands out
// the rest). Input bits are gathered up to eight bytes at a time; whole
// bytes not used by a code are given back on the way out, so the input
// position and bit accumulator are what the byte-by-byte reader leaves. The
// last string is left in the string buffer on the way out.
LZWControl::RunOutcome LZWControl::DecodeRun() {
  work().runFrom = m_nextCode;
  return LsbFirst() ? DecodeRunIn<true>() : DecodeRunIn<false>();
}

template <bool lsbFirst>
LZWControl::RunOutcome LZWControl::DecodeRunIn() {
  using namespace ombrel::lzw;
  Entry* const table = m_table;
  const unsigned char* ip = m_in + m_inPos;
  const unsigned char* const inEnd = m_in + m_inSize;
  uint8_t* op = m_out + m_outPos;
  uint8_t* const outEnd = m_out + m_outSize;
  uint64_t bits = m_bits;
  uint64_t bitCount = m_bitCount, width = m_codeWidth;
  uint32_t next = m_nextCode, previous = m_previousCode;
  // The previous string, described as its entry would be (length and first
  // byte always right; Describe), with its entry's tail: what the next
  // entry is made from. It lies in the string buffer (at the start of the
  // run, or when it did not fit the output), or just before op when
  // kInOutput is set.
  uint64_t pm = Describe(table[previous], m_stringLength, m_firstByte), pt = table[previous].tail;
  constexpr uint32_t kInOutput = 1, kFirstCode = 2;  // (one register for both)
  uint32_t flags = m_firstCode ? kFirstCode : 0;
  // The next free code at which the width grows.
  int64_t widthLimit = WidthLimit(static_cast<uint32_t>(width), m_earlyChange);
  // Makes the next entry from the previous string and `byte`, the first
  // byte of the current one, written at op.
  auto makeNext = [&](uint64_t byte) {
    // (Past 4097 entries the last one is made again and again; with
    // 12-bit codes it is never read back.)
    const uint32_t at = next < kTableSize - 1 ? next : kTableSize - 1;
    const uint64_t meta = MakeEntryFrom(table, at, previous, byte, pm, pt);
    // Its string: the previous one and this one's first byte, if both are
    // in the output and the chain describes them; noted for long strings,
    // which are copied from there.
    const uint32_t length = static_cast<uint32_t>(pm & 0xFFFF);
    if (__builtin_expect((flags & kInOutput) && (meta & kConsistent) && length >= 8, 0)) {
      table[at].meta = meta | kPositioned;
      StringPositions(table)[at] = static_cast<uint32_t>(op - m_out) - length;
    }
    next = at + 1;
    if (__builtin_expect(next == widthLimit, 0) && width < 12) {
      ++width;
      widthLimit = WidthLimit(static_cast<uint32_t>(width), m_earlyChange);
    }
  };
  RunOutcome outcome;
  for (;;) {
    // The common case in a loop of its own, so that its state stays in
    // registers: a short string after a short one in the output, with room
    // to spare; it makes the entry as MakeEntryFrom would. Anything else
    // leaves it for the general step below, which takes one code.
    if (flags == kInOutput && (pm & kSmallMask) == kShort) {
      // Codes come in groups of four: one refill of the bit buffer gives at
      // least 56 bits, enough for four 12-bit codes; the room for four
      // strings of up to 8 bytes (and the last wide store), the input for
      // the refills and the next width change are checked once for all
      // groups. Strings of 8 bytes are left to the general step, so that
      // every string of the loop can have one byte more and still be short.
      // The width is a constant of each copy of the loop.
      const int64_t nextLimit = width < 12 ? widthLimit : kTableSize - 1;
      // (A refill takes at most 7 bytes and reads 8.)
      const int64_t inGroups = inEnd - ip >= 8 ? (inEnd - ip - 8) / 7 + 1 : 0;
      const int64_t groups =
          std::min({(outEnd - op) / 32, (nextLimit - 1 - next) / 4, inGroups});
      const uint32_t firstNew = next;
      if (groups > 0) {
        // The meta word of the next entry, which names the previous code
        // as its prefix: in the loop it stands for the previous code and
        // its meta word, which are read back from the table on the way out.
        uint64_t nm = ((pm & ~kPrefixField) + (kSeglenOne + 1)) | uint64_t{previous} << 16;
        auto run = [&](auto widthTag) {
          constexpr uint32_t w = decltype(widthTag)::value, mask = (1u << w) - 1;
          Entry* made = table + next;  // the next entry
          for (int64_t left = groups; left > 0; --left) {
            ip += TopUpBits<lsbFirst>(ip, bits, bitCount);
            for (int k = 0; k < 4; ++k) {
              // The code times two, which puts its entry one scaled
              // address away (the 16-byte entries are 8 bytes times it).
              const uint64_t code2 = lsbFirst ? (bits << 1) & (uint64_t{mask} << 1)
                                              : (bits >> (bitCount - w - 1)) & (uint64_t{mask} << 1);
              if (code2 >= 2 * uint64_t{next}) return;
              const Entry e = *reinterpret_cast<const Entry*>(reinterpret_cast<const char*>(table) + 8 * code2);
              // Short, and at most 7 bytes long.
              if (((e.meta ^ kShort) & kSmallMask) != 0) return;
              bitCount -= w;
              if constexpr (lsbFirst) bits >>= w;
              const uint32_t length = static_cast<uint32_t>(e.meta) & 0xFFFF;
              // (The tail moved down to the string's start.)
              const uint64_t head = e.tail >> ((0u - 8 * length) & 63);
              StoreWord(op, head);
              made->tail = (pt >> 8) | head << 56;
              made->meta = nm;
              ++made;
              nm = ((e.meta & ~kPrefixField) + (kSeglenOne + 1)) | code2 << 15;
              pt = e.tail;
              op += length;
              ++next;
            }
          }
        };
        switch (width) {
          case 9: run(std::integral_constant<uint32_t, 9>()); break;
          case 10: run(std::integral_constant<uint32_t, 10>()); break;
          case 11: run(std::integral_constant<uint32_t, 11>()); break;
          default: run(std::integral_constant<uint32_t, 12>()); break;
        }
        // (Only a code decoded here is sure to have its entry unchanged.)
        if (next != firstNew) {
          previous = static_cast<uint32_t>(nm >> 16) & 0xFFFF;
          pm = table[previous].meta;
        }
      }
    }
    if (bitCount < width) {
      if (inEnd - ip >= 8) {
        ip += TopUpBits<lsbFirst>(ip, bits, bitCount);
      } else {
        while (bitCount < width && ip < inEnd) {
          if constexpr (lsbFirst) {
            bits |= static_cast<uint64_t>(*ip++) << bitCount;
          } else {
            bits = (bits << 8) | *ip++;
          }
          bitCount += 8;
        }
        if (bitCount < width) {
          outcome = RunOutcome::kNeedsInput;
          goto done;
        }
      }
    }
    bitCount -= width;
    uint32_t code;
    if constexpr (lsbFirst) {
      code = static_cast<uint32_t>(bits) & ((1u << width) - 1);
      bits >>= width;
    } else {
      code = static_cast<uint32_t>(bits >> bitCount) & ((1u << width) - 1);
    }
    const size_t room = static_cast<size_t>(outEnd - op);
    // The current string: its length and first byte, and (from the table)
    // its description and tail; for KwKwK those come from the entry made.
    uint32_t newLength;
    uint64_t first, em = 0, et = 0;
    bool fromNew = false;
    // Whether the new string went to the output (else: the string buffer).
    bool inOutput = true;
    // The table's strings (Clear and EOD have entries no fast path trusts).
    if (__builtin_expect(code < next, 1)) {
      const Entry e = table[code];
      if (__builtin_expect((e.meta & kShort) && room >= 8, 1)) {
        StoreWord(op, e.tail >> (64 - 8 * Seglen(e)));
        if (__builtin_expect(!(flags & kFirstCode), 1)) {
          // Mostly a short string after a short string: the entry is the
          // previous one with one byte more (what MakeEntryFrom gives then).
          if (__builtin_expect((pm & kShort) && (pm & 0xFFFF) < 8 && next < kTableSize - 1, 1)) {
            table[next].tail = (pt >> 8) | (e.meta & kFirstField) << 8;
            table[next].meta = ((pm & ~kPrefixField) + (kSeglenOne + 1)) | uint64_t{previous} << 16;
            if (__builtin_expect(++next == widthLimit, 0) && width < 12) {
              ++width;
              widthLimit = WidthLimit(static_cast<uint32_t>(width), m_earlyChange);
            }
          } else {
            makeNext(First(e));
          }
          pm = e.meta, pt = e.tail;
          previous = code, flags = kInOutput;
          op += Length(e);
          continue;
        }
        newLength = Length(e), first = First(e);
        em = e.meta, et = e.tail;
      } else if (__builtin_expect(code - kClear < 2, 0)) {
        // (The first byte stays for a string that might repeat it.)
        pm &= kFirstField;
        if (code == kEOD) {
          outcome = RunOutcome::kEnded;
          goto done;
        }
        MarkStale(table);
        work().runFrom = kFirstFree;
        next = kFirstFree, flags |= kFirstCode, width = 9;
        widthLimit = WidthLimit(static_cast<uint32_t>(width), m_earlyChange);
        continue;
      } else {
        newLength = Length(e);
        // There must be room past the string for the wide stores.
        const bool fits = newLength <= room && room >= 8;
        uint8_t* const to = fits ? op : m_string;
        first = First(e);
        if (!(e.meta & kConsistent)) {
          first = WalkChain(table, code, newLength, to);
        } else if ((e.meta & kPositioned) && code >= work().runFrom && fits && room - newLength >= 16) {
          // (Positions count for codes made in this run only.)
          CopyEarlier(to, m_out + StringPositions(table)[code], newLength);
        } else {
          WalkJumps(table, code, to);
        }
        em = Describe(e, newLength, first), et = e.tail;
        inOutput = fits;
      }
    } else {
      // KwKwK: the previous string and its own first byte; a code beyond
      // the table is tolerated as PDF readers do, by taking it as the next
      // free code and repeating the previous string.
      const bool kwkwk = code == next;
      if (__builtin_expect(!kwkwk || (flags & kFirstCode), 0)) {
        ++m_invalidCodes;
        ReportInvalidCode(work().inputBefore + (ip - m_in), static_cast<uint32_t>(bitCount + width));
      }
      if (!kwkwk) code = next;
      const uint32_t length = static_cast<uint32_t>(pm & 0xFFFF);
      first = First(pm);
      newLength = kwkwk ? std::min<uint32_t>(length + 1, kStringSize) : length;
      const uint8_t* const from = (flags & kInOutput) ? op - length : m_string;
      if (newLength <= room) {
        std::memcpy(op, from, length);
        if (kwkwk && length < kStringSize) op[length] = static_cast<uint8_t>(first);
      } else {
        if (flags & kInOutput) std::memcpy(m_string, from, length);
        if (kwkwk && length < kStringSize) m_string[length] = static_cast<uint8_t>(first);
        inOutput = false;
      }
      fromNew = true;
    }
    if (__builtin_expect(flags & kFirstCode, 0)) {
      flags &= ~kFirstCode;
    } else {
      makeNext(first);
    }
    if (fromNew) {
      em = Describe(table[code], newLength, first);
      et = table[code].tail;
    }
    pm = em, pt = et;
    previous = code;
    flags = (flags & kFirstCode) | (inOutput ? kInOutput : 0);
    if (__builtin_expect(!inOutput, 0)) {
      // Deliver what fits; the control hands out the rest.
      const uint32_t n = static_cast<uint32_t>(std::min<size_t>(newLength, room));
      std::memcpy(op, m_string, n);
      op += n;
      if (n < newLength) {
        m_delivered = n;
        outcome = RunOutcome::kNoRoom;
        goto done;
      }
      continue;
    }
    op += newLength;
  }
done:
  // Give back the whole bytes no code has used yet.
  const uint64_t unused = bitCount >> 3;
  ip -= unused;
  bitCount -= 8 * unused;
  if constexpr (!lsbFirst) bits >>= 8 * unused;
  m_bits = static_cast<uint32_t>(bits & ((uint64_t{1} << bitCount) - 1));
  m_bitCount = static_cast<uint32_t>(bitCount);
  m_inPos = static_cast<uint32_t>(ip - m_in);
  m_outPos = static_cast<uint32_t>(op - m_out);
  m_codeWidth = static_cast<uint32_t>(width);
  m_nextCode = next;
  m_previousCode = previous;
  m_firstCode = (flags & kFirstCode) ? 1 : 0;
  m_firstByte = static_cast<uint8_t>(First(pm));
  const uint32_t length = static_cast<uint32_t>(pm & 0xFFFF);
  m_stringLength = length;
  // (With no string left, the buffer keeps the first byte of the last one.)
  if (length == 0) {
    m_string[0] = m_firstByte;
  } else if (flags & kInOutput) {
    std::memcpy(m_string, op - length, length);
  }
  return outcome;
}

int32_t LZWControl::PocessOut() { return DeliverString(DirectHooks()) ? 0 : 2; }

bool LZWControl::DeliverString(bool direct) {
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
  if (m_delivered < length) return false;
  m_delivered = 0;
  return true;
}

int32_t LZWControl::Decompress() { return static_cast<int32_t>(Decode()); }

DecodeStatus LZWControl::Decode() {
  if (!m_in) return DecodeStatus::kNoInputBuffer;
  if (!m_out) return DecodeStatus::kNoOutputBuffer;
  if (!HasTables() || m_state == State::kFailed) return DecodeStatus::kFailed;
  // After EOD nothing more is decoded: the bytes that follow it (padding,
  // or whatever else shares the input) are not LZW data.
  if (m_state == State::kDecodeEnded) return DecodeStatus::kEnded;
  if (m_detect) {
    if (Available() < 2) {
      FillIntBuf();
      m_state = State::kNeedInput;
      return DecodeStatus::kNeedInput;
    }
    // Old-style TIFF data starts with Clear written least significant bit
    // first: a zero byte, then a byte whose lowest bit is set (the rest of
    // it belongs to the next code, so it is not compared, as TIFF readers
    // do). Most significant bit first, Clear starts with 80.
    unsigned char head[2];
    uint32_t carried = m_carryCount - work().carryPos;
    for (uint32_t i = 0; i < 2; ++i)
      head[i] = i < carried ? m_carry[work().carryPos + i] : m_in[m_inPos + i - carried];
    if (head[0] == 0x00 && (head[1] & 0x01) != 0) {
      SetAldusType(1);
      m_earlyChange = 0;
    } else {
      SetAldusType(0);
    }
    m_detect = 0;
  }
  const bool direct = DirectHooks();
  auto ended = [this] {
    m_state = State::kDecodeEnded;
    return m_outPos >= m_outSize ? DecodeStatus::kEndedOutputFull : DecodeStatus::kEnded;
  };
  if (m_state == State::kDelivering) {
    if (!DeliverString(direct)) return DecodeStatus::kOutputFull;
    m_state = State::kReady;
  }
  if (m_state == State::kNeedInput) {
    if (Available() < NeedBytesForNextCode()) {
      FillIntBuf();
      return DecodeStatus::kNeedInput;
    }
    m_state = State::kReady;
  }
  if (NeedBytesForNextCode() > Available()) {
    FillIntBuf();
    m_state = State::kNeedInput;
    return DecodeStatus::kNeedInput;
  }
  for (;;) {
    // (The run keeps the width rule of early change 0 and 1 only.)
    if (direct && work().carryPos == m_carryCount && (m_earlyChange == 0 || m_earlyChange == 1)) {
      const RunOutcome outcome = DecodeRun();
      if (outcome == RunOutcome::kNeedsInput) break;
      if (outcome == RunOutcome::kEnded) return ended();
      // A string did not fit: the rest of it waits in the string buffer.
      m_state = State::kDelivering;
      return DecodeStatus::kOutputFull;
    }
    const CodeResult result = DecodeNext(direct);
    if (result == CodeResult::kEnd) return ended();
    if (result == CodeResult::kNoCode) return DecodeStatus::kFailed;
    if (!DeliverString(direct)) {
      m_state = State::kDelivering;
      return DecodeStatus::kOutputFull;
    }
    if (NeedBytesForNextCode() > Available()) break;
  }
  FillIntBuf();
  m_state = State::kNeedInput;
  return DecodeStatus::kNeedInput;
}

// ---- encoding ----

int32_t LZWControl::StartCompress() {
  if (LZW_base::StartCompress() != 0) {
    m_state = State::kFailed;
    return -1;
  }
  m_delivered = 0;
  m_finish = 0;
  m_state = State::kCompressing;
  WriteCode(kClear);
  return 0;
}

int32_t LZWControl::FinishCompress() {
  m_finish = 1;
  return 0;
}

int32_t LZWControl::ProccesCompressOut() { return DeliverPending(DirectHooks()) ? 0 : 2; }

bool LZWControl::DeliverPending(bool direct) {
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
  if (m_delivered < count) return false;
  m_delivered = 0;
  m_pendingCount = 0;
  return true;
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
      // In a run of one byte value each string's code is one above its
      // prefix's (the codes were made in that order). Taking that guess,
      // checked against the first slot the lookup would read, keeps the
      // next byte's lookup from waiting for this one's load.
      if (hash[prefix ^ ByteSpread(byte)] == ((HashKey(prefix, byte) << 12) | (prefix + 1))) {
        ++prefix;
        continue;
      }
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

int32_t LZWControl::Compress() { return static_cast<int32_t>(Encode()); }

EncodeStatus LZWControl::Encode() {
  if (!m_in) return EncodeStatus::kNoInputBuffer;
  if (!m_out) return EncodeStatus::kNoOutputBuffer;
  if (!HasTables() || m_state == State::kFailed) return EncodeStatus::kFailed;
  const bool direct = DirectHooks();
  auto finishing = [this, direct] {
    return DeliverPending(direct) ? EncodeStatus::kFinished : EncodeStatus::kFinishingOutputFull;
  };
  if (m_state == State::kCompressEnding) return finishing();
  if (m_inPos >= m_inSize && !m_finish) return EncodeStatus::kNeedInput;
  if (!DeliverPending(direct)) return EncodeStatus::kOutputFull;
  for (;;) {
    int32_t result;
    if (direct) {
      if (!m_finish) {
        CompressRun();
        if (m_inPos >= m_inSize) return EncodeStatus::kNeedInput;
      }
      result = CompressByte(m_finish || m_inPos >= m_inSize ? nullptr : &m_in[m_inPos++]);
    } else {
      result = CompressNextChar();
    }
    if (result == ombrel::lzw::kCompressEnded) {
      m_state = State::kCompressEnding;
      return finishing();
    }
    if (!DeliverPending(direct))
      return m_finish ? EncodeStatus::kFinishingOutputFull : EncodeStatus::kOutputFull;
    if (m_inPos >= m_inSize && !m_finish) return EncodeStatus::kNeedInput;
  }
}
