// DSCCITTCodec decoding: the block machines for one- and two-dimensional
// data, the row decoders, code lookup and writing rows out.
//
// A row goes through the states sdDecodeRow (codes), sdRowComplete,
// sdWriteRow (runs become pixels), sdRowWritten and sdInputAligned (coded
// stream aligned), sdBetweenRows (output aligned; EOL search), sdEOLFound /
// sdStartRow (next row set up) and back to sdDecodeRow. Inside a row the row
// step says where the row decoder stands. Runs are collected as lengths in
// the current run list; two-dimensional rows are decoded against the
// previous row's list (the reference), walked with m_refIndex/m_refPosition.
// With mixed coding (K > 0) a tag bit in front of every row, after any EOL,
// chooses the one- or two-dimensional row decoder (sdRowTag).
//
// Codes are recognised by walking the code trees bit by bit, so decoding can
// stop after any bit. When a code starts with at least three bytes left in
// the buffer, a 13-bit table lookup does the same walk in one step.
//
// Damaged data are decoded as far as they go, and each place is counted
// (CountDamage, DamageCount) and reported as a damage record: an invalid code
// (dropped), a code that puts a row's change outside the row (the row is
// cut at its end), an EOL inside a row (the row is padded up to its end).
// When the rows carry EOLs (fEOL, and the data have shown one), a damaged
// row is given up at that place (padded white up to its end), and every row
// after the first must begin after an EOL: decoding goes on after the next
// EOL, as T.4 receivers resynchronise. Without EOLs there is nothing to
// find, and the codes after the damage are read on as they come.
// Data that simply end, with or without RTC or EOFB, are not damage.
#include <cstring>

#include "ccitt/code_tables.h"
#include "ccitt/fast_paths.h"
#include "frame/damage_report.h"
#include "ccitt/codec_state.h"

using ombrel::CodecStatus;
using ombrel::CodeNode;
using ombrel::RowStep;
using ombrel::kBlackTree;
using ombrel::kEolCode;
using ombrel::kInnerNode;
using ombrel::kModeTree;
using ombrel::kWhiteTree;

namespace {
constexpr uint32_t kZeroCountCap = 0xFFFF;  // only "11 or more" matters
inline bool IsLeaf(const CodeNode* node) { return node->value != kInnerNode; }
}  // namespace

int32_t DSCCITTCodec::PreDecode() {
  if (!m_work) return ombrel::kImageSuccess;  // out of memory: Decode ends at once
  m_work->damage = 0;
  m_work->resyncAtEol = false;
  m_work->eolDue = false;
  m_work->eolsSeen = false;
  m_work->rowEndedAtEol = false;
  m_eolCount = 0;
  m_state = sdBetweenRows;
  m_rowStep = RowStep::kCode;
  m_zeroCount = 0;
  m_inputBefore = 0;
  m_nextRow1D = 1;
  m_position = 0;
  m_pendingRun = 0;
  m_horizRunsDue = 0;
  m_colour = 1;
  m_command = cmNone;
  m_tree = m_node = kWhiteTree;
  m_current->Clear();
  m_reference->Clear();
  m_work->refChangesValid = false;
  if (IsFlag(f2D)) {
    if (!IsFlag(fMixed2D)) m_nextRow1D = 0;
    // The first two-dimensional row is read against an all-white row.
    Append(m_columns);
    Append(0);
    if (!m_reference->Append(m_columns) || !m_reference->Append(0)) m_work->outOfMemory = true;
  }
  // With aligned EOLs the first EOL is preceded by fill bits too; the EOL
  // search skips them, decoding from the first bit must skip them itself.
  if (IsFlag(fEncAlign8 | fEncAlign16 | fEncAlign32) && IsFlag(fNoEOLSearch))
    m_state = sdLeadingAlign;
  return ombrel::kImageSuccess;
}

uint32_t DSCCITTCodec::Decode() { return IsFlag(f2D) ? DecodeFax3_2D() : DecodeFax3_1D(); }
uint32_t DSCCITTCodec::DecodeFax3_1D() { return ombrel::DecodeResult(DecodeBlock(false)); }
uint32_t DSCCITTCodec::DecodeFax3_2D() { return ombrel::DecodeResult(DecodeBlock(true)); }

// The input buffer is used up: count it and ask for the next one.
CodecStatus DSCCITTCodec::NeedInput() {
  m_inputBefore += m_in.m_size;
  return CodecStatus::kNeedInput;
}

// Memory ran out: the codec stays in a state of its own from now on.
CodecStatus DSCCITTCodec::RunOutOfMemory() {
  m_state = sdOutOfMemory;
  return CodecStatus::kOutOfMemory;
}

// One place of damaged data: counted, and reported once (a burst inside
// one byte of the coded stream is one place).
void DSCCITTCodec::CountDamage(const char* reason) {
  const uint64_t byte = uint64_t{m_inputBefore} + m_in.m_bytePos;
  if (m_work->damage == 0 || byte != m_work->lastDamageByte)
    ombrel::ReportDamageAtByte(ombrel::damage_codec::kCcitt, ombrel::DamageSeverity::kRecovered, byte,
                               reason);
  m_work->lastDamageByte = byte;
  if (m_work->damage < 0xFFFFFFFFu) ++m_work->damage;
}

CodecStatus DSCCITTCodec::DecodeBlock(bool twoD) {
  if (OutOfMemory()) return m_work ? RunOutOfMemory() : CodecStatus::kOutOfMemory;
  CodecStatus result = RestoreCommand();
  if (result == CodecStatus::kNeedInput) return NeedInput();
  if (result != CodecStatus::kDone) return result;
  const bool mixed = twoD && IsFlag(fMixed2D);
  for (;;) {
    switch (m_state) {
      case sdDecodeRow:
        m_state = (!twoD || m_nextRow1D) ? Decode1DRow() : Decode2DRow();
        if (m_work->outOfMemory) return RunOutOfMemory();
        break;

      case sdNeedInput:
        m_state = sdDecodeRow;
        return NeedInput();

      case sdRowTag:
        result = ReadRowTag();
        if (result != CodecStatus::kDone) return result;
        break;

      case sdLeadingAlign:
        m_state = sdBetweenRows;
        if (AlignEncodedStreamDecoding() != CodecStatus::kDone) return NeedInput();
        break;

      case sdEOL: {
        ++m_eolCount;
        m_work->resyncAtEol = false;  // an EOL read: the rows are in step again
        m_work->eolsSeen = true;
        m_state = sdDecodeRow;
        // In two-dimensional coding an EOL before anything of a row is the
        // row's own EOL when rows carry EOLs or tag bits, and the first half
        // of EOFB in pure T.6 data: it never makes a row of its own. In
        // one-dimensional coding it pads a whole row.
        const bool ownEol = twoD && m_position == 0 && m_current->Empty();
        if (m_eolCount == 1) {
          if (!twoD && m_position == 0) {
            m_state = sdStartRow;
          } else if (ownEol) {
            RestartRow();
          } else {
            // A mode-code EOL inside a row: the row is padded up to its end.
            m_pendingRun = 0;
            if (m_position < m_columns) {
              CountDamage("row cut short by an EOL");
              PadRowWhite();
            }
            m_state = sdRowComplete;
            m_work->rowEndedAtEol = true;
            Append(0);
          }
        } else {
          const uint32_t limit = twoD && !mixed ? ombrel::kEofbEols : ombrel::kRtcEolsRead;
          if (m_eolCount >= limit) return CodecStatus::kEndOfData;  // RTC or EOFB
          if (ownEol) RestartRow();
        }
        break;
      }

      case sdRowComplete:
        m_state = sdWriteRow;
        m_runIndex = 0;
        m_position = 0;
        [[fallthrough]];
      case sdWriteRow:
        if (FlushRowRun() == CodecStatus::kOutputFull) return CodecStatus::kOutputFull;
        m_state = sdRowWritten;
        [[fallthrough]];
      case sdRowWritten:
        m_state = sdInputAligned;
        // Ask for input only when the gap itself is unfinished; a buffer that
        // merely ends here is asked for later, once the row is padded too,
        // so that the output does not depend on where buffers end.
        if (AlignEncodedStreamDecoding() == CodecStatus::kNeedInput && m_command == cmSkipBits)
          return NeedInput();
        [[fallthrough]];
      case sdInputAligned:
        m_state = sdBetweenRows;
        // The EOL before the next row is still to come, unless it closed
        // this one.
        m_work->eolDue = IsFlag(fEOL) && m_work->eolsSeen && !m_work->rowEndedAtEol;
        m_work->rowEndedAtEol = false;
        if (IsFlag(fRowByRow)) return CodecStatus::kDone;  // a row is complete
        if (AlignDecodedStreamDecoding() == CodecStatus::kOutputFull) return CodecStatus::kOutputFull;
        [[fallthrough]];
      case sdBetweenRows:
        // With EOLs promised, every row after the first begins after one:
        // bits that are not an EOL there are damage, and are skipped.
        if (IsFlag(fNoEOLSearch) && !m_work->resyncAtEol && !m_work->eolDue) {
          m_state = sdStartRow;
          break;
        }
        if (FindEOL() != CodecStatus::kDone) return NeedInput();
        m_work->resyncAtEol = m_work->eolDue = false;
        m_work->eolsSeen = true;
        // Such an EOL may be the first of an RTC or EOFB: it counts.
        if (IsFlag(fNoEOLSearch)) m_eolCount = 1;
        m_state = sdEOLFound;
        [[fallthrough]];
      case sdEOLFound:
        if (!twoD) {
          m_state = sdDecodeRow;
          StartRow1D();
        } else if (mixed) {
          StartRow2D();
          m_state = sdRowTag;
        } else {
          if (!IsFlag(fNoEOLSearch)) {
            if (m_in.IsEmpty()) return NeedInput();
            m_nextRow1D = m_in.ReadOneBit();
          }
          m_state = sdDecodeRow;
          StartRow2D();
        }
        break;

      case sdStartRow:
        m_state = sdDecodeRow;
        if (!twoD) {
          StartRow1D();
        } else {
          StartRow2D();
          if (mixed) m_state = sdRowTag;
        }
        break;

      case sdOutOfMemory:
        return CodecStatus::kOutOfMemory;
    }
  }
}

// Reads zero bits up to the end of an EOL: at least 11 zeros, then a 1.
// Bits before the eleven zeros are dropped. Need input when the input ran
// out.
CodecStatus DSCCITTCodec::FindEOL() {
  for (;;) {
    m_zeroCount += m_in.SkipSpecBits(0, 0xFFFFFFFFu);
    if (m_zeroCount > kZeroCountCap) m_zeroCount = kZeroCountCap;
    if (m_in.IsEmpty()) return CodecStatus::kNeedInput;
    m_in.ReadOneBit();  // a 1 bit
    const bool found = m_zeroCount >= 11;
    m_zeroCount = 0;
    if (found) return CodecStatus::kDone;
    if (m_work->eolDue && !m_work->resyncAtEol) {
      // The row before ended early (damage its codes did not show).
      CountDamage("no EOL after a row");
      m_work->resyncAtEol = true;
    }
  }
}

// Mixed coding: the tag bit at the start of a row (1 = one-dimensional)
// chooses the row decoder. Any EOL in front of it (eleven or more zeros and
// a 1) is counted and passed over; a tag 0 is followed by the first mode code
// of a two-dimensional row, whose leading bits were read with the zeros.
// Done when the row can be decoded, need input, or the end of the data.
CodecStatus DSCCITTCodec::ReadRowTag() {
  for (;;) {
    m_zeroCount += m_in.SkipSpecBits(0, 0xFFFFFFFFu);
    if (m_zeroCount > kZeroCountCap) m_zeroCount = kZeroCountCap;
    if (m_in.IsEmpty()) return NeedInput();
    m_in.ReadOneBit();  // a 1 bit
    const uint32_t zeros = m_zeroCount;
    m_zeroCount = 0;
    if (zeros == 0) {
      m_nextRow1D = 1;
      m_tree = m_node = kWhiteTree;
      m_state = sdDecodeRow;
      return CodecStatus::kDone;
    }
    if (zeros >= 11) {
      m_work->resyncAtEol = false;
      m_work->eolsSeen = true;
      if (++m_eolCount >= ombrel::kRtcEolsRead) {
        m_state = sdDecodeRow;
        return CodecStatus::kEndOfData;  // RTC
      }
      continue;
    }
    // Tag 0, then zeros - 1 zero bits and a 1 bit of the mode code.
    const CodeNode* node = kModeTree;
    for (uint32_t i = 0; i < zeros && node; ++i) {
      uint8_t child = i + 1 == zeros ? node->one : node->zero;
      node = child ? kModeTree + child : nullptr;
    }
    if (!node) {  // not a mode code: dropped, read the tag again
      CountDamage("invalid code after a row tag");
      continue;
    }
    m_nextRow1D = 0;
    m_tree = kModeTree;
    m_node = node;
    m_state = sdDecodeRow;
    return CodecStatus::kDone;
  }
}

// Starts the current row again after its own EOL, without touching the
// reference row.
void DSCCITTCodec::RestartRow() {
  m_pendingRun = 0;
  m_horizRunsDue = 0;
  m_colour = 1;
  m_rowStep = RowStep::kCode;
  if (IsFlag(fMixed2D)) {
    m_state = sdRowTag;
  } else {
    m_tree = m_node = m_nextRow1D ? kWhiteTree : kModeTree;
    m_state = sdDecodeRow;
  }
}

// Moves the tree node on until it is a leaf (done), an invalid code is met
// (done, the node stays on the last inner node) or the input runs out (need
// input).
CodecStatus DSCCITTCodec::LookupCode() {
  if (IsLeaf(m_node)) return CodecStatus::kDone;
  DSBitStream& in = m_in;
  if (m_node == m_tree && in.m_bytePos + 3 <= in.m_size && ombrel::CcittFastPaths()) {
    const uint8_t* p = in.m_buffer + in.m_bytePos;
    uint32_t window = (static_cast<uint32_t>(p[0]) << 16) | (static_cast<uint32_t>(p[1]) << 8) | p[2];
    uint32_t bits = (window >> (24 - ombrel::kLookupBits - in.m_bitOffset)) &
                    ((1u << ombrel::kLookupBits) - 1);
    const ombrel::LookupEntry e = ombrel::LookupTableFor(m_tree)[bits];
    // bits 0: fill zeros before an EOL, longer than the table; walked below.
    if (e.bits != 0) {
      uint32_t offset = in.m_bitOffset + e.bits;
      in.m_bytePos += offset / 8;
      in.m_bitOffset = offset % 8;
      m_node = m_tree + e.node;
      return CodecStatus::kDone;
    }
  }
  while (!in.IsEmpty()) {
    uint8_t child = in.ReadOneBit() ? m_node->one : m_node->zero;
    if (child == 0) return CodecStatus::kDone;  // invalid code
    m_node = m_tree + child;
    if (IsLeaf(m_node)) return CodecStatus::kDone;
  }
  return CodecStatus::kNeedInput;
}

// The rest of a damaged row is white (after a black run of 0 when the next
// run would be black), as fax receivers fill a short row; a0 is at the end.
void DSCCITTCodec::PadRowWhite() {
  if (m_position >= m_columns) return;
  if (m_current->Size() & 1) Append(0);
  Append(m_columns - m_position);
  m_position = m_columns;
}

// A run-code EOL: a row begun is padded up to its end and closed.
void DSCCITTCodec::CloseRowAtEol() {
  if (m_current->Empty()) return;
  if (m_position < m_columns) {
    CountDamage("row cut short by an EOL");
    PadRowWhite();
  }
  Append(0);
}

// The row's pixels are covered: pad it if need be and close its list.
StateDecCCITT DSCCITTCodec::CloseFullRow() {
  m_rowStep = RowStep::kCode;
  if (m_position < m_columns) {
    Append(m_columns - m_position);
    m_position = m_columns;
  }
  Append(0);
  return sdRowComplete;
}

// The bits read for an invalid code are dropped; recognition starts again
// at the next bit with the same colour, without a pending make-up sum.
void DSCCITTCodec::DropInvalidCode() {
  CountDamage("invalid code");
  m_rowStep = RowStep::kCode;
  m_node = m_tree;
  m_pendingRun = 0;
}

// A row met damage: with EOLs in the data (promised by fEOL, and some seen:
// data that break the promise altogether decode as without it), the next
// row is looked for after the next EOL rather than in the bits that follow.
bool DSCCITTCodec::ResyncAtNextEol() {
  if (!IsFlag(fEOL) || !m_work->eolsSeen) return false;
  m_work->resyncAtEol = true;
  return true;
}

// After an invalid code: with EOLs, the row is given up here (padded up to
// its end) and decoding goes on after the next EOL; without, the row decoder
// reads on (sdDecodeRow).
StateDecCCITT DSCCITTCodec::AbandonRow() {
  if (!ResyncAtNextEol()) return sdDecodeRow;
  m_horizRunsDue = 0;
  m_tree = m_node = kWhiteTree;
  PadRowWhite();
  return CloseFullRow();
}

StateDecCCITT DSCCITTCodec::Decode1DRow() {
  for (;;) {
    switch (m_rowStep) {
      case RowStep::kCode:
      case RowStep::kMakeUp: {
        StateDecCCITT done;
        if (m_node == m_tree && ombrel::CcittFastPaths() && FastRunCodes(&done)) return done;
        if (LookupCode() == CodecStatus::kNeedInput) return sdNeedInput;
        if (!IsLeaf(m_node)) {
          m_rowStep = RowStep::kInvalidCode;
          break;
        }
        const uint32_t value = m_node->value;
        if (value == kEolCode) {
          CloseRowAtEol();
          m_rowStep = RowStep::kCode;
          return sdEOL;
        }
        m_eolCount = 0;
        if (value < 64) {
          m_pendingRun += value;
          m_rowStep = RowStep::kCode;
          if (m_position + m_pendingRun >= m_columns) {
            if (m_position + m_pendingRun != m_columns) {
              CountDamage("run past the row end");
              ResyncAtNextEol();
            }
            m_pendingRun = m_columns - m_position;
            m_rowStep = RowStep::kRowFull;
          }
          Append(m_pendingRun);
          m_position += m_pendingRun;
          m_pendingRun = 0;
          m_colour = m_colour == 1 ? 0 : 1;
          m_tree = m_node = m_colour ? kWhiteTree : kBlackTree;
        } else {
          m_pendingRun += value;  // make-up code: the terminating code follows
          m_node = m_tree;
          m_rowStep = RowStep::kMakeUp;
        }
        break;
      }
      case RowStep::kRowFull:
        return CloseFullRow();
      default: {  // an invalid code; its bits are dropped, the colour stays
        DropInvalidCode();
        const StateDecCCITT next = AbandonRow();
        if (next != sdDecodeRow) return next;
        break;
      }
    }
  }
}

void DSCCITTCodec::AdvanceReference() {
  m_refPosition = GetNextPos(m_refPosition, m_reference, m_refIndex);
  ++m_refIndex;
}

// Finds b1 (in m_refPosition): the first changing element of the reference
// row right of a0 with the colour parity of the current colour.
void DSCCITTCodec::FindB1(bool forPass) {
  const uint32_t a0 = m_position + m_pendingRun;
  bool search;
  if (!forPass) {
    AdvanceReference();
    search = !m_current->Empty() && m_refPosition <= a0;
  } else {
    if (m_refIndex != 0 &&
        m_refPosition - m_reference->At(m_refIndex - 1) > m_position) {
      --m_refIndex;
      m_refPosition -= m_reference->At(m_refIndex);
    } else {
      AdvanceReference();
    }
    search = !(m_refIndex != 0 && m_refPosition == 0 && m_position == 0) && m_refPosition <= a0;
  }
  if (search) {
    do {
      if (m_refPosition >= m_columns) break;
      AdvanceReference();
      AdvanceReference();
    } while (m_refPosition <= a0);
  }
}

StateDecCCITT DSCCITTCodec::Decode2DRow() {
  for (;;) {
    switch (m_rowStep) {
      case RowStep::kCode:
      case RowStep::kMakeUp: {
        StateDecCCITT done;
        if (m_node == m_tree && ombrel::CcittFastPaths() && FastModeCodes(&done)) return done;
        if (LookupCode() == CodecStatus::kNeedInput) return sdNeedInput;
        if (!IsLeaf(m_node)) {
          m_rowStep = RowStep::kInvalidCode;
          break;
        }
        const uint32_t value = m_node->value;
        if (m_horizRunsDue > 0) {
          // A run code of a horizontal pair.
          if (value == kEolCode) {
            CloseRowAtEol();
            m_rowStep = RowStep::kCode;
            return sdEOL;
          }
          if (value < 64) {
            m_pendingRun += value;
            --m_horizRunsDue;
            m_rowStep = RowStep::kCode;
            m_tree = m_horizRunsDue == 0 ? kModeTree : m_colour == 1 ? kBlackTree : kWhiteTree;
            if (m_position + m_pendingRun >= m_columns) {
              if (m_position + m_pendingRun != m_columns) {
              CountDamage("run past the row end");
              ResyncAtNextEol();
            }
              m_pendingRun = m_columns - m_position;
              if (m_horizRunsDue == 0) m_rowStep = RowStep::kRowFull;
            }
            Append(m_pendingRun);
            m_position += m_pendingRun;
            m_pendingRun = 0;
            m_node = m_tree;
            m_colour = m_colour == 1 ? 0 : 1;
          } else {
            m_eolCount = 0;
            m_pendingRun += value;
            m_node = m_tree;
            m_rowStep = RowStep::kMakeUp;
          }
          break;
        }
        // A mode code.
        if (value == kEolCode) {
          m_rowStep = RowStep::kCode;
          return sdEOL;
        }
        m_eolCount = 0;
        m_rowStep = RowStep::kCode;
        if (value == ombrel::kModeHorizontal) {
          m_horizRunsDue = 2;
          m_tree = m_node = m_colour == 1 ? kWhiteTree : kBlackTree;
        } else if (value == ombrel::kModePass) {
          FindB1(true);
          AdvanceReference();  // b2
          const uint32_t b2 = m_refPosition;
          m_pendingRun = b2 - m_position;  // the run goes on to b2, same colour
          m_node = m_tree;
          if (b2 >= m_columns) {
            // b2 lies left of a1, which lies at the row end at most.
            CountDamage("pass past the row end");
            ResyncAtNextEol();
            Append(m_columns - m_position);
            m_position = m_columns;
            m_pendingRun = 0;
            m_rowStep = RowStep::kRowFull;
          }
        } else {
          const int32_t d = static_cast<int32_t>(value) - 5;  // a1 - b1
          FindB1(false);
          if (m_refPosition >= m_columns) m_refPosition = m_columns;
          // a1 past the row end, or left of a0 (also left of the row start).
          const uint32_t a1 = m_refPosition + d;
          if (a1 > m_columns || a1 < m_position) {
            CountDamage("vertical code outside the row");
            ResyncAtNextEol();
          }
          if (m_refPosition == m_columns &&
              static_cast<int64_t>(m_columns) + d < static_cast<int64_t>(m_position)) {
            m_rowStep = RowStep::kRowFull;
            m_position = m_columns + d;
          }
          m_pendingRun = m_refPosition - m_position + d;  // a1 - a0
          if (d < 0 && m_refIndex > 1) {
            --m_refIndex;
            m_refPosition -= m_reference->At(m_refIndex);
            --m_refIndex;
            m_refPosition -= m_reference->At(m_refIndex);
          }
          // Unsigned on purpose: an a1 left of the row start ends the row too.
          if (m_position + m_pendingRun >= m_columns) {
            m_pendingRun = m_columns - m_position;
            m_rowStep = RowStep::kRowFull;
          }
          Append(m_pendingRun);
          m_position += m_pendingRun;
          m_pendingRun = 0;
          m_tree = m_node = kModeTree;
          m_colour = m_colour == 1 ? 0 : 1;
        }
        break;
      }
      case RowStep::kRowFull:
        return CloseFullRow();
      default: {  // an invalid code
        DropInvalidCode();
        const StateDecCCITT next = AbandonRow();
        if (next != sdDecodeRow) return next;
        break;
      }
    }
  }
}

namespace {

// Pixels of a row on their way out: the low n bits of acc (below 32 between
// runs) are still to be stored at p; the bits above them are stale.
struct RowWriter {
  uint8_t* p;
  uint32_t n;
  uint64_t acc;

  // Stores the oldest 32 of at least 32 pending bits.
  void StoreWord() {
    n -= 32;
    const uint32_t word = __builtin_bswap32(static_cast<uint32_t>(acc >> n));
    std::memcpy(p, &word, 4);
    p += 4;
  }

  void Put(uint32_t run, bool ones) {
    if (run < 32) {
      acc = ones ? (acc << run) | ((uint64_t{1} << run) - 1) : acc << run;
      n += run;
      if (n >= 32) StoreWord();
      return;
    }
    // A long run: complete the byte, then whole bytes.
    const uint32_t head = (8 - n % 8) % 8;
    acc = ones ? (acc << head) | ((uint64_t{1} << head) - 1) : acc << head;
    n += head;
    run -= head;
    while (n >= 8) {
      n -= 8;
      *p++ = static_cast<uint8_t>(acc >> n);
    }
    const uint32_t bytes = run >> 3;
    std::memset(p, ones ? 0xFF : 0x00, bytes);
    p += bytes;
    n = run & 7;
    acc = ones ? ~uint64_t{0} : 0;
  }
};

// Writes runs from *index on until the row is full or the list ends; the
// runs at even indexes are white. A negative run (a1 left of a0 in damaged
// data) writes nothing.
template <bool kWhiteIsOne>
void WriteRuns(const uint32_t* runs, uint32_t size, uint32_t columns, uint32_t* indexOut,
               uint32_t* positionOut, RowWriter* out) {
  RowWriter w = *out;
  uint32_t index = *indexOut, left = columns - *positionOut;
  auto step = [&](bool ones) {
    uint32_t run = runs[index];
    if (static_cast<int32_t>(run) < 0) run = 0;
    ++index;
    if (run >= left) {
      run = left;
      index = size;
    }
    left -= run;
    w.Put(run, ones);
  };
  // The bits of a white run and the black run after it (together below 32).
  auto pairBits = [](uint32_t white, uint32_t black) {
    return kWhiteIsOne ? ((uint64_t{1} << white) - 1) << black : (uint64_t{1} << black) - 1;
  };
  if (index < size && (index & 1)) step(!kWhiteIsOne);
  while (index + 1 < size) {
    if (index + 3 < size) {
      // Two such pairs at once, when each run is below 32 (so none is
      // negative) and all four together are short.
      const uint32_t w0 = runs[index], b0 = runs[index + 1], w1 = runs[index + 2], b1 = runs[index + 3];
      const uint32_t quad = w0 + b0 + w1 + b1;
      if (((w0 | b0 | w1 | b1) & ~31u) == 0 && quad < 32 && quad < left) {
        index += 4;
        left -= quad;
        w.acc = (w.acc << quad) | (pairBits(w0, b0) << (w1 + b1)) | pairBits(w1, b1);
        w.n += quad;
        if (w.n >= 32) w.StoreWord();
        continue;
      }
    }
    // A white and a black run that together are short and end left of the
    // row's end: both at once, with one check for a full word.
    uint32_t white = runs[index], black = runs[index + 1];
    if (static_cast<int32_t>(white) < 0) white = 0;
    if (static_cast<int32_t>(black) < 0) black = 0;
    const uint32_t pair = white + black;
    if (pair < 32 && pair < left) {
      index += 2;
      left -= pair;
      w.acc = (w.acc << pair) | pairBits(white, black);
      w.n += pair;
      if (w.n >= 32) w.StoreWord();
      continue;
    }
    step(kWhiteIsOne);
    if (index >= size) break;
    step(!kWhiteIsOne);
  }
  if (index < size) step((index & 1) ? !kWhiteIsOne : kWhiteIsOne);
  *indexOut = index;
  *positionOut = columns - left;
  *out = w;
}

}  // namespace

// Writes the runs of the current list from m_runIndex on as pixels; exactly
// m_columns pixels per row, whatever the list holds beyond.
CodecStatus DSCCITTCodec::FlushRowRun() {
  const uint32_t white = IsFlag(fBlackIs1) ? 0 : 1;
  const uint32_t size = m_current->Size();
  if (m_position <= m_columns && m_out.BitsLeft() >= m_columns - m_position && ombrel::CcittFastPaths()) {
    // The rest of the row fits: write it with a local bit writer. The bytes
    // come out as the bit stream's writes would leave them (the partial
    // byte keeps its leading bits, the last byte's unused bits are 0).
    uint8_t* p = m_out.m_buffer + m_out.m_bytePos;
    RowWriter w{p, m_out.m_bitOffset, 0};
    if (w.n) w.acc = *p >> (8 - w.n);
    uint32_t index = m_runIndex, position = m_position;
    if (white)
      WriteRuns<true>(m_current->Data(), size, m_columns, &index, &position, &w);
    else
      WriteRuns<false>(m_current->Data(), size, m_columns, &index, &position, &w);
    p = w.p;
    uint32_t n = w.n;
    const uint64_t acc = w.acc;
    while (n >= 8) {
      n -= 8;
      *p++ = static_cast<uint8_t>(acc >> n);
    }
    if (n) *p = static_cast<uint8_t>(acc << (8 - n));
    m_out.m_bytePos = static_cast<uint32_t>(p - m_out.m_buffer);
    m_out.m_bitOffset = n;
    m_runIndex = index;
    m_position = position;
    return CodecStatus::kDone;
  }
  while (m_runIndex < size) {
    uint32_t run = (*m_current)[m_runIndex];
    if (static_cast<int32_t>(run) < 0) run = 0;  // a1 left of a0 in damaged data
    const uint32_t bit = (m_runIndex & 1) ? white ^ 1 : white;
    ++m_runIndex;
    if (m_position + run >= m_columns) {
      run = m_columns - m_position;
      m_runIndex = size;  // the last run of the row
    }
    m_position += run;
    const uint32_t done = m_out.WriteMultiBits(bit, static_cast<int32_t>(run));
    if (done < run) {
      SetCommandContinue(cmWriteMultiBits, run - done, bit);
      return CodecStatus::kOutputFull;
    }
  }
  return CodecStatus::kDone;
}

uint32_t DSCCITTCodec::DecodeAlignUnit() const {
  return IsFlag(fDecAlign32) ? 32 : IsFlag(fDecAlign16) ? 16 : IsFlag(fDecAlign8) ? 8 : 0;
}

CodecStatus DSCCITTCodec::AlignEncodedStreamDecoding() {
  if (!IsFlag(fEncAlign8 | fEncAlign16 | fEncAlign32)) return CodecStatus::kDone;
  // Only the position modulo 32 matters, so 32-bit wrap-around is harmless.
  const uint32_t position = m_in.m_bitOffset + (m_inputBefore + m_in.m_bytePos) * 8;
  const uint32_t gap = GetAlignedGap(IsFlag(fEncAlign8), IsFlag(fEncAlign16), IsFlag(fEncAlign32),
                                     position, IsFlag(fEOL));
  const uint32_t done = m_in.SkipBits(gap);
  if (done < gap) {
    SetCommandContinue(cmSkipBits, gap - done, 0);
    return CodecStatus::kNeedInput;
  }
  return m_in.IsEmpty() ? CodecStatus::kNeedInput : CodecStatus::kDone;
}

CodecStatus DSCCITTCodec::AlignDecodedStreamDecoding() {
  const uint32_t unit = DecodeAlignUnit();
  if (unit == 0) return CodecStatus::kDone;
  const uint32_t gap = m_position % unit ? unit - m_position % unit : 0;
  // The pad takes the colour field: 1 after a black last run, 0 after white.
  const uint32_t done = m_out.WriteMultiBits(m_colour, static_cast<int32_t>(gap));
  if (done < gap) {
    SetCommandContinue(cmWriteMultiBits, gap - done, m_colour);
    return CodecStatus::kOutputFull;
  }
  return m_out.IsEmpty() ? CodecStatus::kOutputFull : CodecStatus::kDone;
}

uint32_t DSCCITTCodec::FinishBlock(int32_t alignInput) {
  while (Decode() == ombrel::DecodeResult(CodecStatus::kDone)) {
  }
  if (alignInput && m_in.m_bitOffset != 0) m_in.AlignBitsMax();
  return ombrel::DecodeResult(CodecStatus::kEndOfData);
}
