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
#include <cstring>
#include <typeinfo>

#include "ombrel/lzw.h"

namespace {
constexpr uint32_t kCarrySize = 4;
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
  int32_t result = DecodeNext(direct);
  for (;;) {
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
    result = DecodeNext(direct);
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

int32_t LZWControl::ProccesCompressOut() {
  const uint32_t count = m_pendingCount;
  if (DirectHooks()) {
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

int32_t LZWControl::Compress() {
  if (!m_in) return -2;
  if (!m_out) return -3;
  if (!HasTables()) return -1;
  if (m_state == kCompressEnding) return ProccesCompressOut() == 2 ? 8 : 6;
  if (m_inPos >= m_inSize && !m_finish) return 1;
  if (ProccesCompressOut() == 2) return 2;
  const bool direct = DirectHooks();
  for (;;) {
    int32_t result;
    if (direct) {
      result = CompressByte(m_finish || m_inPos >= m_inSize ? nullptr : &m_in[m_inPos++]);
    } else {
      result = CompressNextChar();
    }
    if (result == 7) {
      m_state = kCompressEnding;
      return ProccesCompressOut() == 2 ? 8 : 6;
    }
    if (ProccesCompressOut() == 2) return m_finish ? 8 : 2;
    if (m_inPos >= m_inSize && !m_finish) return 1;
  }
}
