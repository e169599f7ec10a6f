// Host-memory owners and the stream calls shared by the stream functions.
#include "frame/host.h"

namespace ombrel {

bool HostBlock::Allocate(size_t size) {
  Free();
  m_data = MKallocI(size ? size : 1, kAllocationTag);
  if (!m_data) return false;
  m_size = size;
  return true;
}

bool HostBlock::Resize(size_t size) {
  void* grown = MKreallocI(m_data, size ? size : 1, kAllocationTag);
  if (!grown) return false;
  m_data = grown;
  m_size = size;
  return true;
}

void HostBlock::Free() {
  MKfree(m_data);
  m_data = nullptr;
  m_size = 0;
}

DSResult SeekTo(DSIO* stream, int64_t position) {
  return HostCode(stream->Seek(DS_SEEK_SET, position));
}

DSResult WriteAll(DSIO* stream, const void* data, uint32_t count) {
  return HostCode(stream->Write(data, count));
}

}  // namespace ombrel
