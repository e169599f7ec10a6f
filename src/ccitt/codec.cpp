// DSCCITTCodec: construction, settings, the pending-command mechanism and
// the row set-up shared by the decoder (decoder.cpp) and the encoder
// (encoder.cpp).
//
// Both directions stop whenever a buffer runs out. An operation on the
// output (or an input skip) that falls short records what is left as a
// pending command (command, bit count, bits); RestoreCommand finishes it
// first on the next call. Everything else the codecs need to go on lives in
// the object's fields, so a code, a run or an alignment gap may straddle any
// buffer boundary.
#include "ccitt/code_tables.h"
#include "ccitt/codec_state.h"

using ombrel::kNone;

DSCCITTCodec::DSCCITTCodec()
    : m_rowStep(ombrel::RowStep::kCode), m_encState(ombrel::EncoderState::kRowStart),
      m_work(new ombrel::CcittWork) {
  m_current = m_work ? &m_work->listA : nullptr;
  m_reference = m_work ? &m_work->listB : nullptr;
  if (m_work && !m_work->listA.Reserve(121)) m_work->outOfMemory = true;
  m_tree = m_node = ombrel::kWhiteTree;
}

DSCCITTCodec::~DSCCITTCodec() { delete m_work; }

bool DSCCITTCodec::OutOfMemory() const { return !m_work || m_work->outOfMemory; }
uint32_t DSCCITTCodec::DamageCount() const { return m_work ? m_work->damage : 0; }

DSCCITTCodec& DSCCITTCodec::operator=(const DSCCITTCodec& other) {
  if (this == &other) return *this;
  if (!m_work) return *this;  // stays out of memory
  if (!other.m_work) {
    m_work->outOfMemory = true;
    return *this;
  }
  const bool currentIsA = other.m_current == &other.m_work->listA;
  m_flags = other.m_flags;
  m_rowStep = other.m_rowStep;
  m_state = other.m_state;
  m_columns = other.m_columns;
  m_rows = other.m_rows;
  m_rowsCoded = other.m_rowsCoded;
  m_command = other.m_command;
  m_commandCount = other.m_commandCount;
  m_commandValue = other.m_commandValue;
  m_rowBytes = other.m_rowBytes;
  m_runIndex = other.m_runIndex;
  m_position = other.m_position;
  m_refIndex = other.m_refIndex;
  m_refPosition = other.m_refPosition;
  m_horizRunsDue = other.m_horizRunsDue;
  m_nextRow1D = other.m_nextRow1D;
  m_work->groupRows = other.m_work->groupRows;
  m_zeroCount = other.m_zeroCount;
  m_inputBefore = other.m_inputBefore;
  m_colour = other.m_colour;
  m_eolCount = other.m_eolCount;
  m_pendingRun = other.m_pendingRun;
  m_tree = other.m_tree;
  m_node = other.m_node;
  m_in = other.m_in;
  m_out = other.m_out;
  m_encState = other.m_encState;
  m_a0 = other.m_a0;
  m_a2 = other.m_a2;
  m_b0 = other.m_b0;
  m_b2 = other.m_b2;
  m_codeToWrite = other.m_codeToWrite;
  m_secondRun = other.m_secondRun;
  m_work->headerZeros = other.m_work->headerZeros;
  m_work->headerBits = other.m_work->headerBits;
  m_work->headerValue = other.m_work->headerValue;
  m_work->inputSkipDue = other.m_work->inputSkipDue;
  m_work->outputBefore = other.m_work->outputBefore;
  m_work->encoding = other.m_work->encoding;
  m_work->outOfMemory = other.m_work->outOfMemory;
  m_work->damage = other.m_work->damage;
  m_work->lastDamageByte = other.m_work->lastDamageByte;
  m_work->resyncAtEol = other.m_work->resyncAtEol;
  m_work->eolDue = other.m_work->eolDue;
  m_work->eolsSeen = other.m_work->eolsSeen;
  m_work->rowEndedAtEol = other.m_work->rowEndedAtEol;
  m_work->refChangesValid = false;
  // Own lists with the same contents: sharing them would free them twice.
  if (!m_work->listA.CopyFrom(other.m_work->listA) || !m_work->listB.CopyFrom(other.m_work->listB))
    m_work->outOfMemory = true;
  m_current = currentIsA ? &m_work->listA : &m_work->listB;
  m_reference = currentIsA ? &m_work->listB : &m_work->listA;
  return *this;
}

void DSCCITTCodec::SetDstBuffer(uint8_t* buffer, uint32_t size) {
  // The encoder aligns rows in the whole coded stream, across buffers.
  if (m_work && m_work->encoding) m_work->outputBefore += GetEncPosWritten();
  m_out.SetBuffer(buffer, size);
}

void DSCCITTCodec::SetPDFnK(int32_t k) {
  const uint32_t mixed = fMixed2D, twoD = f2D;
  SetFlags(k >= 0 ? mixed : 0, k < 0 ? mixed : 0);
  SetFlags(k != 0 ? twoD : 0, k == 0 ? twoD : 0);
  if (m_work) m_work->groupRows = k > 0 ? static_cast<uint32_t>(k) : 1;
}

int32_t DSCCITTCodec::GetPDFnK() const {
  if (!IsFlag(f2D)) return 0;
  return IsFlag(fMixed2D) ? 1 : -1;
}

int32_t DSCCITTCodec::SetSize(uint32_t columns, uint32_t rows) {
  if (columns > kMaxColumns) return ombrel::kBadArgument;
  m_columns = columns;
  m_rows = rows;
  m_rowBytes = (columns + 7) / 8;
  if (IsFlag(fDecAlign32))
    m_rowBytes = (m_rowBytes + 3) & ~3u;
  else if (IsFlag(fDecAlign16))
    m_rowBytes = (m_rowBytes + 1) & ~1u;
  m_rowsCoded = 0;
  return ombrel::kImageSuccess;
}

void DSCCITTCodec::SetCommandContinue(tpComm command, uint32_t count, uint32_t value) {
  m_command = command;
  m_commandCount = count;
  m_commandValue = value;
}

// Done when nothing is pending any more; output full or need input when
// the pending operation fell short again.
ombrel::CodecStatus DSCCITTCodec::RestoreCommand() {
  uint32_t done;
  switch (m_command) {
    case cmWriteBits:
      done = m_out.WriteBits(m_commandValue, m_commandCount);
      if (done < m_commandCount) {
        m_commandCount -= done;
        if (m_commandCount < 32) m_commandValue &= (1u << m_commandCount) - 1;  // bits still due
        return ombrel::CodecStatus::kOutputFull;
      }
      break;
    case cmWriteMultiBits:
      done = m_out.WriteMultiBits(m_commandValue, static_cast<int32_t>(m_commandCount));
      if (done < m_commandCount) {
        m_commandCount -= done;
        return ombrel::CodecStatus::kOutputFull;
      }
      break;
    case cmSkipBits:
      done = m_in.SkipBits(m_commandCount);
      if (done < m_commandCount) {
        m_commandCount -= done;
        return ombrel::CodecStatus::kNeedInput;
      }
      break;
    case cmNone:
      break;
  }
  m_command = cmNone;
  return ombrel::CodecStatus::kDone;
}

void DSCCITTCodec::StartRow1D() {
  m_tree = m_node = ombrel::kWhiteTree;
  m_position = 0;
  m_pendingRun = 0;
  m_colour = 1;
  m_nextRow1D = 1;
  m_current->Clear();
  m_runIndex = 0;
}

// The row just coded becomes the reference of the next one.
void DSCCITTCodec::StartRow2D() {
  m_position = 0;
  m_refPosition = 0;
  m_pendingRun = 0;
  ombrel::RunList* previous = m_current;
  m_current = m_reference;
  m_reference = previous;
  m_current->Clear();
  m_work->refChangesValid = false;
  m_runIndex = 0;
  m_refIndex = 0;
  m_tree = m_node = m_nextRow1D ? ombrel::kWhiteTree : ombrel::kModeTree;
  m_colour = 1;
}

uint32_t DSCCITTCodec::GetAlignedGap(uint32_t align8, uint32_t align16, uint32_t align32,
                                     uint32_t bitPosition, uint32_t eolFollows) {
  uint32_t q = bitPosition + (eolFollows ? 12 : 0);
  uint32_t unit = align32 ? 32 : align16 ? 16 : align8 ? 8 : 0;
  if (unit == 0) return 0;
  uint32_t gap = unit - q % unit;
  return gap == unit ? 0 : gap;
}
