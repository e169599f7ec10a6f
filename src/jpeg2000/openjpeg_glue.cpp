// OpenJPEG plumbing shared by the decoder and the encoder.
#include "jpeg2000/openjpeg_glue.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "jpeg2000/settings.h"

namespace ombrel {
namespace {

void Silent(const char*, void*) {}

OPJ_SIZE_T MemoryRead(void* buffer, OPJ_SIZE_T count, void* user) {
  MemorySource* source = static_cast<MemorySource*>(user);
  uint64_t left = source->size - source->position;
  if (left == 0) return static_cast<OPJ_SIZE_T>(-1);
  uint64_t n = std::min<uint64_t>(count, left);
  std::memcpy(buffer, source->data + source->position, n);
  source->position += n;
  return static_cast<OPJ_SIZE_T>(n);
}

OPJ_OFF_T MemorySkip(OPJ_OFF_T offset, void* user) {
  MemorySource* source = static_cast<MemorySource*>(user);
  int64_t target = static_cast<int64_t>(source->position) + offset;
  if (target < 0) return -1;
  // Skipping past the end lands at the end; the next read reports it.
  uint64_t clamped = std::min<uint64_t>(static_cast<uint64_t>(target), source->size);
  OPJ_OFF_T moved = static_cast<OPJ_OFF_T>(clamped) - static_cast<OPJ_OFF_T>(source->position);
  source->position = clamped;
  return moved;
}

OPJ_BOOL MemorySeek(OPJ_OFF_T offset, void* user) {
  MemorySource* source = static_cast<MemorySource*>(user);
  if (offset < 0 || static_cast<uint64_t>(offset) > source->size) return OPJ_FALSE;
  source->position = static_cast<uint64_t>(offset);
  return OPJ_TRUE;
}

// Makes room for `end` bytes, doubling.
bool Reserve(MemoryTarget* target, uint64_t end) {
  if (end <= target->block.size()) return true;
  if (end > SIZE_MAX / 2) return false;
  size_t capacity = target->block.size() ? target->block.size() : kOpjStreamBuffer;
  while (capacity < end) capacity *= 2;
  bool ok = target->block ? target->block.Resize(capacity) : target->block.Allocate(capacity);
  return ok;
}

OPJ_SIZE_T MemoryWrite(void* buffer, OPJ_SIZE_T count, void* user) {
  MemoryTarget* target = static_cast<MemoryTarget*>(user);
  const uint64_t end = target->position + count;
  if (!Reserve(target, end)) {
    target->failed = true;
    return static_cast<OPJ_SIZE_T>(-1);
  }
  // A skip past the end leaves a gap: zero it.
  if (target->position > target->size)
    std::memset(target->block.data() + target->size, 0, target->position - target->size);
  std::memcpy(target->block.data() + target->position, buffer, count);
  target->position = end;
  if (end > target->size) target->size = end;
  return count;
}

OPJ_OFF_T MemoryTargetSkip(OPJ_OFF_T offset, void* user) {
  MemoryTarget* target = static_cast<MemoryTarget*>(user);
  const int64_t to = static_cast<int64_t>(target->position) + offset;
  if (to < 0) return -1;
  target->position = static_cast<uint64_t>(to);
  return offset;
}

OPJ_BOOL MemoryTargetSeek(OPJ_OFF_T offset, void* user) {
  if (offset < 0) return OPJ_FALSE;
  static_cast<MemoryTarget*>(user)->position = static_cast<uint64_t>(offset);
  return OPJ_TRUE;
}

}  // namespace

void PrepareCodec(opj_codec_t* codec) {
  opj_set_info_handler(codec, Silent, nullptr);
  opj_set_warning_handler(codec, Silent, nullptr);
  opj_set_error_handler(codec, Silent, nullptr);
}

void ApplyThreads(opj_codec_t* codec) {
  int32_t threads = Jpeg2000Threads();
  if (threads < 0) threads = opj_get_num_cpus();
  if (threads > 0) opj_codec_set_threads(codec, threads);
}

OpjStream MakeMemoryReadStream(MemorySource* source) {
  OpjStream stream(opj_stream_create(kOpjStreamBuffer, OPJ_TRUE));
  if (!stream) return stream;
  opj_stream_set_user_data(stream.get(), source, nullptr);
  opj_stream_set_user_data_length(stream.get(), source->size);
  opj_stream_set_read_function(stream.get(), MemoryRead);
  opj_stream_set_skip_function(stream.get(), MemorySkip);
  opj_stream_set_seek_function(stream.get(), MemorySeek);
  return stream;
}

OpjStream MakeMemoryWriteStream(MemoryTarget* target) {
  OpjStream stream(opj_stream_create(kOpjStreamBuffer, OPJ_FALSE));
  if (!stream) return stream;
  opj_stream_set_user_data(stream.get(), target, nullptr);
  opj_stream_set_write_function(stream.get(), MemoryWrite);
  opj_stream_set_skip_function(stream.get(), MemoryTargetSkip);
  opj_stream_set_seek_function(stream.get(), MemoryTargetSeek);
  return stream;
}

bool WriteToHooks(JPEG2000* codec, const uint8_t* data, uint64_t size) {
  uint64_t done = 0;
  while (done < size) {
    int32_t piece = static_cast<int32_t>(std::min<uint64_t>(size - done, INT32_MAX));
    int32_t wrote = codec->Output_Write(reinterpret_cast<char*>(const_cast<uint8_t*>(data + done)),
                                        piece);
    if (wrote != piece) return false;
    done += static_cast<uint64_t>(piece);
  }
  return true;
}

JPEG2000_Fmt DetectFormat(const uint8_t* data, size_t size) {
  static const uint8_t kSignature[12] = {0, 0, 0, 12, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A};
  if (size >= sizeof kSignature && std::memcmp(data, kSignature, sizeof kSignature) == 0)
    return JPEG2000_FMT_JP2;
  if (size >= 4 && data[0] == 0xFF && data[1] == 0x4F && data[2] == 0xFF && data[3] == 0x51)
    return JPEG2000_FMT_JPC;
  return JPEG2000_FMT_UNKNOWN;
}

}  // namespace ombrel
