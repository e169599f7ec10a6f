// Owners and streams for talking to OpenJPEG: the codec, stream and image
// handles in RAII holders, silent message handlers, a read stream over a
// block of memory, and a write stream into host memory whose contents go to
// a JPEG2000 object's output hook once the encoder is done.
#pragma once

#include <openjpeg.h>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "frame/host.h"
#include "ombrel/jpeg2000.h"

namespace ombrel {

struct OpjCodecFree { void operator()(opj_codec_t* c) const { opj_destroy_codec(c); } };
struct OpjStreamFree { void operator()(opj_stream_t* s) const { opj_stream_destroy(s); } };
struct OpjImageFree { void operator()(opj_image_t* i) const { opj_image_destroy(i); } };
typedef std::unique_ptr<opj_codec_t, OpjCodecFree> OpjCodec;
typedef std::unique_ptr<opj_stream_t, OpjStreamFree> OpjStream;
typedef std::unique_ptr<opj_image_t, OpjImageFree> OpjImage;

// Buffer size of the OpenJPEG streams.
constexpr size_t kOpjStreamBuffer = 8192;

// Installs handlers that keep OpenJPEG's messages to itself (the library
// writes no diagnostics) and applies the thread setting.
void PrepareCodec(opj_codec_t* codec);
void ApplyThreads(opj_codec_t* codec);

// Bytes served to a read stream; must outlive the stream.
struct MemorySource {
  const uint8_t* data = nullptr;
  uint64_t size = 0;
  uint64_t position = 0;
};
OpjStream MakeMemoryReadStream(MemorySource* source);

// Coded output held in host memory while the encoder writes it: a JP2
// file's box lengths are filled in by seeking back, which a pipe cannot do.
struct MemoryTarget {
  HostBlock block;     // capacity
  uint64_t size = 0;   // bytes written (the furthest position reached)
  uint64_t position = 0;
  bool failed = false;  // memory ran out
};
OpjStream MakeMemoryWriteStream(MemoryTarget* target);
// Hands `size` bytes to codec.Output_Write in pieces; false when the hook
// took fewer bytes than it was given.
bool WriteToHooks(JPEG2000* codec, const uint8_t* data, uint64_t size);

// Container of the data at the start of `data`: JP2 signature box, or SOC
// followed by SIZ. JPEG2000_FMT_UNKNOWN for anything else.
JPEG2000_Fmt DetectFormat(const uint8_t* data, size_t size);

}  // namespace ombrel
