// LZW_base: the LZW code engine.
//
// Decoding keeps one table of 4098 entries (lzw/decode_table.h); an entry
// stores the length of its string, the code of the string without its last
// byte (the prefix) and that last byte, so a code's string is rebuilt back to
// front by walking the prefix chain. This file's decoder does exactly that,
// one code per call: it is the plain form that LZWControl's fast loop is
// compared with.
//
// Encoding reuses the same block as a hash of (prefix code, byte) pairs:
// every string made so far is a node, found from its prefix and its last
// byte. Nodes are numbered in increasing order, so a node's number is the
// code the decoder gives the same string.
#include <cstring>

#include "frame/host.h"
#include "lzw/control_work.h"
#include "lzw/encoder_hash.h"
#include "lzw/status.h"
#include "ombrel/lzw.h"

LZW_base::LZW_base()
    : m_codeReader(&LZW_base::GetNextCode),
      m_detect(1),
      m_freeHead(kNoNode),
      m_prefix(0),
      m_table(static_cast<Entry*>(MKallocI(ombrel::lzw::kTableBlockSize, ombrel::kAllocationTag))),
      m_bitCount(0),
      m_bits(0),
      m_codeWidth(9),
      m_string(static_cast<uint8_t*>(MKallocI(kStringSize, ombrel::kAllocationTag))),
      m_stringLength(0),
      m_firstCode(1),
      m_nextCode(kFirstFree),
      m_previousCode(0),
      m_firstByte(0),
      m_earlyChange(1),
      m_searchResult(0),
      m_pending(),
      m_pendingCount(0),
      m_invalidCodes(0) {
  if (!HasTables()) return;
  ombrel::lzw::InitRoots(m_table);
  std::memset(static_cast<void*>(m_table + kFirstFree), 0, (kTableSize - kFirstFree) * sizeof(Entry));
  // Damaged data can ask for the first byte of an empty string; make it
  // a defined zero rather than whatever the block held.
  std::memset(m_string, 0, kStringSize);
}

LZW_base::~LZW_base() {
  MKfree(m_table);
  MKfree(m_string);
}

unsigned char* LZW_base::GetNextByte() { return nullptr; }

void LZW_base::PutByte(unsigned char) {}

void LZW_base::ClearTable() {
  ombrel::lzw::MarkStale(m_table);
  m_nextCode = kFirstFree;
  m_stringLength = 0;
  m_firstCode = 1;
  m_codeWidth = 9;
}

int32_t LZW_base::StartDecompress(int32_t earlyChange) {
  if (!HasTables()) return -1;
  // The encoder uses the block its own way; the roots are the decoder's.
  ombrel::lzw::InitRoots(m_table);
  m_earlyChange = earlyChange;
  m_bitCount = 0;
  m_bits = 0;
  m_invalidCodes = 0;
  ClearTable();
  return 0;
}

void LZW_base::SetAldusType(int32_t aldus) {
  m_codeReader = aldus ? &LZW_base::GetNextCodeAldus : &LZW_base::GetNextCode;
}

int32_t LZW_base::GetNextCode() {
  return ombrel::lzw::ReadCode<false>(m_bits, m_bitCount, m_codeWidth, [this] { return GetNextByte(); });
}

int32_t LZW_base::GetNextCodeAldus() {
  return ombrel::lzw::ReadCode<true>(m_bits, m_bitCount, m_codeWidth, [this] { return GetNextByte(); });
}

int32_t LZW_base::DecompNextCode() {
  using ombrel::lzw::CodeResult;
  if (!HasTables()) return static_cast<int32_t>(CodeResult::kNoCode);
  int32_t code = (this->*m_codeReader)();
  if (code < 0) return static_cast<int32_t>(CodeResult::kNoCode);
  return static_cast<int32_t>(DecodeCode(static_cast<uint32_t>(code)));
}

ombrel::lzw::CodeResult LZW_base::DecodeCode(uint32_t code) {
  using ombrel::lzw::CodeResult;
  if (code == kEOD) {
    m_stringLength = 0;
    return CodeResult::kEnd;
  }
  if (code == kClear) {
    ClearTable();
    return CodeResult::kString;
  }
  // Damage that is tolerated below: a code the table does not hold yet,
  // or a string code where a new table needs a byte.
  if (code > m_nextCode || (code >= kFirstFree && m_firstCode)) ++m_invalidCodes;
  // Past 4097 entries the last one is overwritten again and again; with
  // 12-bit codes it is never read back.
  if (m_nextCode > kTableSize - 1) m_nextCode = kTableSize - 1;
  const uint32_t oldLength = m_stringLength;
  if (code < 256) {
    m_string[0] = static_cast<uint8_t>(code);
    m_stringLength = 1;
  } else if (code < m_nextCode) {
    const uint32_t length = ombrel::lzw::Length(m_table[code]);  // never above kStringSize
    ombrel::lzw::WalkChain(m_table, code, length, m_string);
    m_stringLength = length;
  } else if (code == m_nextCode) {
    // KwKwK: the previous string followed by its own first byte.
    if (oldLength < kStringSize) m_string[oldLength] = m_firstByte;
    m_stringLength = oldLength < kStringSize ? oldLength + 1 : kStringSize;
  } else {
    // A code beyond the table: tolerated as PDF readers do, by taking it
    // as the next free code and repeating the previous string.
    code = m_nextCode;
  }
  m_firstByte = m_string[0];
  if (m_firstCode) {
    m_firstCode = 0;
    m_previousCode = code;
    return CodeResult::kString;
  }
  ombrel::lzw::MakeEntry(m_table, m_nextCode, oldLength, m_previousCode, m_firstByte);
  ++m_nextCode;
  const int64_t reach = static_cast<int64_t>(m_nextCode) + m_earlyChange;
  if (reach == 512) {
    m_codeWidth = 10;
  } else if (reach == 1024) {
    m_codeWidth = 11;
  } else if (reach == 2048) {
    m_codeWidth = 12;
  }
  m_previousCode = code;
  return CodeResult::kString;
}

uint32_t LZW_base::IsInTable(uint32_t len) {
  if (len == 0 || len > kStringSize || !HasTables()) return kNotFound;
  if (len == 1) return m_string[0];
  uint32_t top = m_nextCode < kTableSize ? m_nextCode : kTableSize;
  for (uint32_t code = top; code-- > kFirstFree;) {
    const Entry& entry = m_table[code];
    if (ombrel::lzw::Length(entry) != len || ombrel::lzw::LastByte(entry) != m_string[len - 1])
      continue;
    uint32_t link = ombrel::lzw::Prefix(entry);
    uint32_t position = len - 1;
    while (position > 0 && ombrel::lzw::LastByte(m_table[link]) == m_string[position - 1]) {
      link = ombrel::lzw::Prefix(m_table[link]);
      --position;
    }
    if (position == 0) return code;
  }
  return kNotFound;
}

// ---- encoding ----

void LZW_base::InitTree_enc() {
  ombrel::lzw::ClearHash(reinterpret_cast<uint32_t*>(m_table));
  m_freeHead = kFirstFree;
}

// Nodes are numbered in the order they are made: the free-list head is the
// next number.
void LZW_base::InsertNode_enc(uint32_t prefix, uint8_t byte) {
  const uint32_t node = m_freeHead;
  if (node == kNoNode) return;
  m_freeHead = node + 1 < kTableSize ? node + 1 : kNoNode;
  ombrel::lzw::AddString(reinterpret_cast<uint32_t*>(m_table), prefix, byte, node);
}

uint32_t LZW_base::IsInTable_enc(uint32_t prefix, uint8_t byte) {
  return m_searchResult =
             ombrel::lzw::FindString(reinterpret_cast<const uint32_t*>(m_table), prefix, byte);
}

int32_t LZW_base::StartCompress() {
  if (!HasTables()) return -1;
  m_stringLength = 0;
  m_searchResult = 0;
  m_bitCount = 0;
  m_bits = 0;
  m_pendingCount = 0;
  InitTree_enc();
  m_prefix = 0;
  m_nextCode = kFirstFree;
  m_codeWidth = 9;
  m_firstCode = 1;
  return 0;
}

void LZW_base::PutByteForCompressor(unsigned char byte) {
  // One input byte makes at most three codes (43 bits), so the eight
  // bytes are never exceeded while the caller drains them after each byte.
  if (m_pendingCount < sizeof(m_pending)) m_pending[m_pendingCount++] = byte;
}

void LZW_base::WriteCode(uint32_t code) {
  m_bits |= code << (32 - m_bitCount - m_codeWidth);
  m_bitCount += m_codeWidth;
  while (m_bitCount >= 8) {
    PutByteForCompressor(static_cast<unsigned char>(m_bits >> 24));
    m_bits <<= 8;
    m_bitCount -= 8;
  }
}

int32_t LZW_base::CompressNextChar() {
  // Without tables nothing can be encoded; that is a failure, not the end.
  if (!HasTables()) return static_cast<int32_t>(ombrel::lzw::EncodeStatus::kFailed);
  return CompressByte(GetNextByte());
}

int32_t LZW_base::CompressByte(const unsigned char* next) {
  if (!next) {
    if (!m_firstCode) {
      WriteCode(m_prefix);
      // A decoder adds an entry for this code too (unless it is the first
      // code after Clear), and may widen its codes for EOD: do the same.
      if (m_nextCode > kFirstFree) {
        switch (++m_nextCode) {
          case 512: m_codeWidth = 10; break;
          case 1024: m_codeWidth = 11; break;
          case 2048: m_codeWidth = 12; break;
          default: break;
        }
      }
    }
    WriteCode(kEOD);
    // A zero code pushes the last bits of EOD out; its own bits that do not
    // fill a byte are never delivered.
    WriteCode(0);
    return ombrel::lzw::kCompressEnded;
  }
  const uint8_t byte = *next;
  if (m_firstCode) {
    m_firstCode = 0;
    m_prefix = byte;
    return ombrel::lzw::kCompressMore;
  }
  const uint32_t child = IsInTable_enc(m_prefix, byte);
  if (child != kNotFound) {
    m_prefix = child;
    return ombrel::lzw::kCompressMore;
  }
  WriteCode(m_prefix);
  InsertNode_enc(m_prefix, byte);
  ++m_nextCode;
  m_prefix = byte;
  switch (m_nextCode) {
    case 512: m_codeWidth = 10; break;
    case 1024: m_codeWidth = 11; break;
    case 2048: m_codeWidth = 12; break;
    case 4096:
      // The table is full: the byte just read goes out as its own code
      // and a new table starts with the next byte.
      WriteCode(m_prefix);
      WriteCode(kClear);
      InitTree_enc();
      m_nextCode = kFirstFree;
      m_firstCode = 1;
      m_codeWidth = 9;
      break;
    default: break;
  }
  return ombrel::lzw::kCompressMore;
}
