// DSByteReader: buffered byte-at-a-time reading for the text filters.
#include "frame/host.h"

namespace ombrel {

bool DSByteReader::Open(DSIO* stream, uint32_t size) {
  Close();
  m_stream = stream;
  m_size = size;
  m_position = 0;
  m_count = 0;
  m_code = 0;
  m_buffer = static_cast<uint8_t*>(MKallocI(size ? size : 1, kAllocationTag));
  if (!m_buffer) {
    m_code = kNoMemory;
    return false;
  }
  Fill();
  return true;
}

void DSByteReader::Fill() {
  const PieceRead read = ReadPiece(m_stream, m_buffer, m_size, ReadRule::kTakeRemaining);
  m_count = read.got;
  // A short last buffer is kept; only a fill that brought nothing records why.
  if (read.got == 0) m_code = read.code < 0 ? read.code : kEndOfData;
}

int DSByteReader::NextSlow() {
  if (!m_buffer) return -1;
  Fill();
  if (m_count == 0) return -1;
  m_position = 1;
  return m_buffer[0];
}

void DSByteReader::Close() {
  MKfree(m_buffer);
  m_buffer = nullptr;
  m_count = m_position = 0;
}

}  // namespace ombrel
