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

OPJ_SIZE_T HookWrite(void* buffer, OPJ_SIZE_T count, void* user) {
  JPEG2000* codec = static_cast<JPEG2000*>(user);
  OPJ_SIZE_T done = 0;
  while (done < count) {
    int32_t piece = static_cast<int32_t>(std::min<OPJ_SIZE_T>(count - done, INT32_MAX));
    int32_t wrote = codec->Output_Write(static_cast<char*>(buffer) + done, piece);
    if (wrote != piece) return static_cast<OPJ_SIZE_T>(-1);
    done += static_cast<OPJ_SIZE_T>(piece);
  }
  return done;
}

OPJ_OFF_T HookSkip(OPJ_OFF_T offset, void* user) {
  if (offset < INT32_MIN || offset > INT32_MAX) return -1;
  JPEG2000* codec = static_cast<JPEG2000*>(user);
  return codec->Output_Seek(static_cast<int32_t>(offset), 1) == 0 ? offset : -1;
}

OPJ_BOOL HookSeek(OPJ_OFF_T offset, void* user) {
  if (offset < 0 || offset > INT32_MAX) return OPJ_FALSE;
  JPEG2000* codec = static_cast<JPEG2000*>(user);
  return codec->Output_Seek(static_cast<int32_t>(offset), 0) == 0 ? OPJ_TRUE : OPJ_FALSE;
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

OpjStream MakeHookWriteStream(JPEG2000* codec) {
  OpjStream stream(opj_stream_create(kOpjStreamBuffer, OPJ_FALSE));
  if (!stream) return stream;
  opj_stream_set_user_data(stream.get(), codec, nullptr);
  opj_stream_set_write_function(stream.get(), HookWrite);
  opj_stream_set_skip_function(stream.get(), HookSkip);
  opj_stream_set_seek_function(stream.get(), HookSeek);
  return stream;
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
