// DSCCITTCodec encoding: packed bitmap rows into T.4 / T.6 coded data.
//
// Each row is first measured into its run list (alternating white and black
// runs, starting with white, summing to the column count), then coded: as
// runs (one-dimensional) or against the previous row's list with pass,
// vertical and horizontal modes. The changing elements a0, a1 (m_position),
// a2 of the coding row and b0, b1 (m_refPosition), b2 of the reference row
// are kept in fields, so coding can stop after any code and go on later.
// With K > 0 the first row of every group of K is coded one-dimensionally and
// the others two-dimensionally; a tag bit in front of each row says which.
#include "ccitt/code_tables.h"
#include "ccitt/codec_state.h"

using ombrel::CodeEntry;
using ombrel::kEolBits;
using ombrel::kEofbEols;
using ombrel::kNone;
using ombrel::kRtcEols;

namespace {

using ombrel::CodecStatus;
using State = ombrel::EncoderState;

constexpr uint32_t kPassIndex = 1;
constexpr uint32_t kHorizontalIndex = 0;

inline uint32_t LowMask(uint32_t count) { return count >= 32 ? 0xFFFFFFFFu : (1u << count) - 1; }

}  // namespace

int32_t DSCCITTCodec::PreEncode() {
  if (!m_work) return ombrel::kImageSuccess;  // out of memory: Encode ends at once
  m_eolCount = 0;
  m_encState = State::kRowStart;
  m_zeroCount = 0;
  m_inputBefore = 0;
  m_nextRow1D = IsFlag(f2D) && !IsFlag(fMixed2D) ? 0 : 1;
  m_position = 0;
  m_horizRunsDue = 0;
  m_rowsCoded = 0;  // a new image counts its rows from 0
  m_command = cmNone;
  m_codeToWrite = kNone;
  m_secondRun = kNone;
  m_work->headerZeros = m_work->headerBits = m_work->headerValue = 0;
  m_work->inputSkipDue = 0;
  m_work->outputBefore = 0;
  m_work->encoding = false;
  m_current->Clear();
  m_reference->Clear();
  if (IsFlag(f2D)) {
    // The first row is coded against an all-white row.
    Append(m_columns);
    Append(0);
    if (!m_reference->Append(m_columns) || !m_reference->Append(0)) m_work->outOfMemory = true;
  }
  return ombrel::kImageSuccess;
}

// Memory ran out: the encoder stays in a state of its own from now on.
uint32_t DSCCITTCodec::StopEncoding() {
  if (m_work) m_encState = State::kOutOfMemory;
  return ombrel::EncodeResult(CodecStatus::kOutOfMemory);
}

uint32_t DSCCITTCodec::Encode() {
  if (OutOfMemory()) return StopEncoding();
  m_work->encoding = true;
  CodecStatus result = RestoreCommand();
  if (result == CodecStatus::kNeedInput) return ombrel::EncodeResult(NeedInput());
  if (result != CodecStatus::kDone) return ombrel::EncodeResult(result);
  if (m_encState == State::kFinished) return ombrel::EncodeResult(CodecStatus::kDone);
  return EncodeFax();
}

// Bit position in the whole coded stream; only its value modulo 32 matters.
uint32_t DSCCITTCodec::CodedBitPosition() const {
  return m_work->outputBefore * 8 + m_out.BitPosFromBegin();
}

// The changing element after `element` in the coding row (a beyond the end
// of the list counts as the column count).
uint32_t DSCCITTCodec::NextCoding(uint32_t element) {
  uint32_t next = GetNextPos(element, m_current, m_runIndex);
  ++m_runIndex;
  return next;
}

uint32_t DSCCITTCodec::NextReference(uint32_t element) {
  uint32_t next = GetNextPos(element, m_reference, m_refIndex);
  ++m_refIndex;
  return next;
}

// Moves b0, b1, b2 on by pairs (keeping the colour parity) until b1 lies
// right of a0 or the reference row is used up.
void DSCCITTCodec::MoveReferenceToA0() {
  while (m_a0 >= m_refPosition && m_refIndex < m_reference->Size()) {
    m_b0 = m_b2;
    m_refPosition = NextReference(m_b2);
    m_b2 = NextReference(m_refPosition);
  }
}

CodecStatus DSCCITTCodec::WriteRowHeader() {
  if (m_work->headerZeros) {
    m_work->headerZeros -= m_out.WriteMultiBits(0, static_cast<int32_t>(m_work->headerZeros));
    if (m_work->headerZeros) return CodecStatus::kOutputFull;
  }
  if (m_work->headerBits) {
    m_work->headerBits -= m_out.WriteBits(m_work->headerValue, m_work->headerBits);
    m_work->headerValue &= LowMask(m_work->headerBits);
    if (m_work->headerBits) return CodecStatus::kOutputFull;
  }
  return CodecStatus::kDone;
}

// Measures the row's runs from the input bitmap; need input when the input
// ends inside the row (the partial run and its colour stay for the next
// buffer).
CodecStatus DSCCITTCodec::BuildRowRun() {
  if (m_columns == 0) return CodecStatus::kNeedInput;  // no pixels: nothing to measure a row from
  if (m_work->inputSkipDue) {
    m_work->inputSkipDue -= m_in.SkipBits(m_work->inputSkipDue);
    if (m_work->inputSkipDue) return CodecStatus::kNeedInput;
  }
  while (m_position < m_columns) {
    uint32_t n = m_in.SkipSpecBits(static_cast<int32_t>(m_colour), m_columns - m_position);
    m_position += n;
    m_codeToWrite += n;
    if (m_position < m_columns && m_in.IsEmpty()) return CodecStatus::kNeedInput;
    Append(m_codeToWrite);
    m_codeToWrite = 0;
    m_colour ^= 1;
  }
  const uint32_t unit = DecodeAlignUnit();
  if (unit && !IsFlag(fRowByRow) && m_columns % unit) {
    // Input rows are padded; a skip the buffer cannot complete is finished
    // before the next row is measured.
    const uint32_t gap = unit - m_columns % unit;
    m_work->inputSkipDue = gap - m_in.SkipBits(gap);
  }
  m_position = 0;
  return CodecStatus::kDone;
}

CodecStatus DSCCITTCodec::PutHorizCode() {
  const CodeEntry* table = m_colour ? ombrel::kWhiteCodes : ombrel::kBlackCodes;
  while (m_codeToWrite != kNone) {
    const CodeEntry* e;
    if (m_codeToWrite >= 2624) {
      e = &table[63 + 40];
      m_codeToWrite -= 2560;
    } else if (m_codeToWrite >= 64) {
      e = &table[63 + m_codeToWrite / 64];
      m_codeToWrite -= e->value;
    } else {
      e = &table[m_codeToWrite];
      m_codeToWrite = kNone;
    }
    const uint32_t done = m_out.WriteBits(e->code, e->length);
    if (done < e->length) {
      const uint32_t due = e->length - done;
      SetCommandContinue(cmWriteBits, due, e->code & LowMask(due));
      return CodecStatus::kOutputFull;
    }
  }
  return CodecStatus::kDone;
}

CodecStatus DSCCITTCodec::PutVertCode() {
  if (m_codeToWrite == kNone) return CodecStatus::kDone;
  const CodeEntry& e = ombrel::kModeCodes[m_codeToWrite];
  m_codeToWrite = kNone;
  const uint32_t done = m_out.WriteBits(e.code, e.length);
  if (done < e.length) {
    const uint32_t due = e.length - done;
    SetCommandContinue(cmWriteBits, due, e.code & LowMask(due));
    return CodecStatus::kOutputFull;
  }
  return CodecStatus::kDone;
}

uint32_t DSCCITTCodec::EncodeFax() {
  const uint32_t encAlign8 = IsFlag(fEncAlign8), encAlign16 = IsFlag(fEncAlign16),
                 encAlign32 = IsFlag(fEncAlign32);
  const bool mixed = IsFlag(f2D) && IsFlag(fMixed2D);
  for (;;) {
    switch (m_encState) {
      case State::kRowStart:
        if (mixed) {
          // K > 0: a one-dimensional row, then up to K - 1 rows coded
          // against the row above; every row becomes the next reference.
          m_nextRow1D = m_rowsCoded % m_work->groupRows == 0 ? 1 : 0;
          StartRow2D();
        } else if (m_nextRow1D) {
          StartRow1D();
        } else {
          StartRow2D();
        }
        m_colour = IsFlag(fBlackIs1) ? 0 : 1;  // the bit value of white
        m_codeToWrite = 0;
        // Row header: fill zeros, the EOL, and with mixed coding the tag bit
        // (written with or without EOLs: readers take one before every row).
        m_work->headerZeros = GetAlignedGap(encAlign8, encAlign16, encAlign32, CodedBitPosition(),
                                      IsFlag(fEOL));
        m_work->headerBits = 0;
        m_work->headerValue = 0;
        if (IsFlag(fEOL)) {
          m_work->headerValue = 1;
          m_work->headerBits = kEolBits;
        }
        if (mixed) {
          m_work->headerValue = (m_work->headerValue << 1) | m_nextRow1D;
          ++m_work->headerBits;
        }
        m_encState = State::kRowHeader;
        [[fallthrough]];
      case State::kRowHeader:
        if (WriteRowHeader() != CodecStatus::kDone) return ombrel::EncodeResult(CodecStatus::kOutputFull);
        m_encState = State::kMeasure;
        [[fallthrough]];
      case State::kMeasure:
        if (BuildRowRun() == CodecStatus::kNeedInput) return ombrel::EncodeResult(NeedInput());
        if (OutOfMemory()) return StopEncoding();
        m_runIndex = 0;
        m_codeToWrite = kNone;
        m_colour = 1;
        m_position = 0;
        m_encState = State::kCode1D;
        if (!m_nextRow1D) {
          m_secondRun = kNone;
          m_b0 = 0;
          m_refIndex = 0;
          m_refPosition = NextReference(0);
          m_b2 = NextReference(m_refPosition);
          m_a0 = 0;
          m_position = NextCoding(0);
          m_a2 = NextCoding(m_position);
          m_encState = State::kMode;
        }
        break;

      case State::kCode1D:
        for (;;) {
          if (m_codeToWrite != kNone && PutHorizCode() != CodecStatus::kDone) return ombrel::EncodeResult(CodecStatus::kOutputFull);
          if (m_runIndex >= m_current->Size()) break;
          m_colour = (m_runIndex & 1) ? 0 : 1;
          m_codeToWrite = (*m_current)[m_runIndex++];
        }
        m_encState = State::kRowEnd;
        break;

      case State::kMode:
        if (m_a0 >= m_columns) {
          m_encState = State::kRowEnd;
          break;
        }
        if (m_b2 < m_position) {  // pass mode: b2 lies left of a1
          m_codeToWrite = kPassIndex;
          m_a0 = m_b0 = m_b2;
          m_refPosition = NextReference(m_b2);
          m_b2 = NextReference(m_refPosition);
          if (PutVertCode() != CodecStatus::kDone) return ombrel::EncodeResult(CodecStatus::kOutputFull);
          break;
        }
        m_encState = State::kVerticalOrHorizontal;
        [[fallthrough]];
      case State::kVerticalOrHorizontal: {
        const int64_t d = static_cast<int64_t>(m_refPosition) - m_position;  // b1 - a1
        const bool horizontal = d < -3 || d > 3 ||
                                (m_b2 >= m_columns && !(m_refPosition == m_position && m_b2 == m_a2));
        if (!horizontal) {
          m_codeToWrite = static_cast<uint32_t>(5 + d);
          m_a0 = m_position;
          m_position = m_a2;
          m_a2 = NextCoding(m_a2);
          // The colour changes at a0: b1 must take the other parity.
          if (m_refIndex > 0) --m_refIndex;
          m_b2 = m_refPosition;
          m_refPosition = m_b0;
          if (m_refIndex >= 2) m_b0 -= m_reference->At(m_refIndex - 2);
          MoveReferenceToA0();
          m_encState = State::kMode;
          if (PutVertCode() != CodecStatus::kDone) return ombrel::EncodeResult(CodecStatus::kOutputFull);
          break;
        }
        m_encState = State::kHorizontalSetUp;
        m_codeToWrite = kHorizontalIndex;
        if (PutVertCode() != CodecStatus::kDone) return ombrel::EncodeResult(CodecStatus::kOutputFull);
      }
        [[fallthrough]];
      case State::kHorizontalSetUp:
        m_colour = (m_a0 + m_position == 0 || (m_runIndex & 1) == 0) ? 1 : 0;
        m_codeToWrite = m_position - m_a0;
        m_secondRun = m_a2 - m_position;
        m_a0 = m_a2;
        m_position = NextCoding(m_a2);
        m_a2 = NextCoding(m_position);
        MoveReferenceToA0();
        m_encState = State::kHorizontalRuns;
        [[fallthrough]];
      case State::kHorizontalRuns:
        if (PutHorizCode() != CodecStatus::kDone) return ombrel::EncodeResult(CodecStatus::kOutputFull);
        if (m_secondRun != kNone) {
          m_codeToWrite = m_secondRun;
          m_secondRun = kNone;
          m_colour ^= 1;
          if (PutHorizCode() != CodecStatus::kDone) return ombrel::EncodeResult(CodecStatus::kOutputFull);
        }
        m_encState = State::kMode;
        break;

      case State::kRowEnd: {
        ++m_rowsCoded;
        if (m_rowsCoded >= m_rows && IsFlag(fEndOfBlock)) {
          // EOFB (two EOLs) after T.6 data; otherwise T.4's RTC, six EOLs.
          m_eolCount = IsFlag(f2D) && !IsFlag(fMixed2D) ? kEofbEols : kRtcEols;
          m_encState = State::kEndOfBlock;
        } else {
          m_encState = State::kRowStart;
        }
        if (encAlign8 | encAlign16 | encAlign32) {
          // Fill up to the boundary (where the next EOL is to end, or the
          // next row is to begin): 0 bits, as T.4 fill before an EOL and
          // PDF's extra bits of EncodedByteAlign are.
          const uint32_t gap = GetAlignedGap(encAlign8, encAlign16, encAlign32,
                                             CodedBitPosition(), IsFlag(fEOL));
          const uint32_t done = m_out.WriteMultiBits(0, static_cast<int32_t>(gap));
          if (done < gap) {
            SetCommandContinue(cmWriteMultiBits, gap - done, 0);
            return ombrel::EncodeResult(CodecStatus::kOutputFull);
          }
        }
        if (IsFlag(fRowByRow)) return ombrel::EncodeResult(CodecStatus::kNeedInput);
        break;
      }

      case State::kEndOfBlock: {
        // With mixed coding each EOL of the RTC carries a 1 tag bit.
        const uint32_t bits = mixed ? kEolBits + 1 : kEolBits;
        const uint32_t value = mixed ? 0x3 : 0x1;
        while (m_eolCount > 0) {
          --m_eolCount;
          const uint32_t done = m_out.WriteBits(value, bits);
          if (done < bits) {
            SetCommandContinue(cmWriteBits, bits - done, value & LowMask(bits - done));
            return ombrel::EncodeResult(CodecStatus::kOutputFull);
          }
        }
      }
        m_encState = State::kFinished;
        return ombrel::EncodeResult(CodecStatus::kDone);

      case State::kFinished:
        return ombrel::EncodeResult(CodecStatus::kDone);

      case State::kOutOfMemory:
        return StopEncoding();

      default:
        m_encState = State::kRowStart;
        break;
    }
  }
}
