// DMemBuffer: the output buffer over an embedded, growable memory block.
#include "ombrel/buffer.h"

DMemBuffer::DMemBuffer(uint32_t size) : DBuffer(nullptr, 0) {
  m_stream = &m_block;
  m_block.Create(0, static_cast<int32_t>(size));
}

// The base part is copied for the host string only: the stream of a copy is
// always its own block, never the block of the buffer it was copied from.
DMemBuffer::DMemBuffer(const DMemBuffer& other) : DBuffer(other), m_block(other.m_block) {
  m_stream = &m_block;
}

DMemBuffer& DMemBuffer::operator=(const DMemBuffer& other) {
  if (this == &other) return *this;
  DBuffer::operator=(other);
  m_block = other.m_block;
  m_stream = &m_block;
  return *this;
}

DMemBuffer::~DMemBuffer() = default;

uint8_t* DMemBuffer::GetBuffer() { return m_block.m_data; }
