// InflateBuff through ISA-L (judged by zlib) against InflateBuff through
// zlib alone: the same result, the same output bytes, the same output
// pieces, the same reads and the same input position, on every input.
//
// The first byte chooses how the input becomes a stream:
//   bit 0  the rest as it stands (mutated, cut, damaged zlib streams), or
//          the rest with a checksum that matches what ISA-L makes of it,
//          so that streams ISA-L takes as valid reach zlib's judgement
//          with a correct trailer;
//   bit 1  a length that stops inside the stream (the second byte says where);
//   bit 2  bytes after the stream;
//   bit 3  the input read into the scratch block instead of taken through
//          direct access.
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz_streams.h"
#include "ombrel/flate.h"

#if OMBREL_HAVE_ISAL
#include <isa-l.h>
#endif

namespace {

using flate_fuzz::DirectStream;
using flate_fuzz::PlainStream;
using flate_fuzz::RecordingBlock;

struct Outcome {
  DSResult code;
  std::vector<uint8_t> output;
  std::vector<uint32_t> writes, reads;
  int64_t position;
};

template <typename Input>
Outcome Run(const std::vector<uint8_t>& stream, int32_t length, OmbrelInflateEngine engine) {
  OmbrelSetInflateEngine(engine);
  Input in;
  RecordingBlock out;
  in.Assign(stream.data(), stream.size());
  Outcome outcome;
  outcome.code = InflateBuff(&out, &in, length, 0);
  outcome.output.assign(out.Data(), out.Data() + out.Size());
  outcome.writes = out.writes;
  outcome.reads = in.reads;
  outcome.position = in.GetCurPos();
  OmbrelSetInflateEngine(OmbrelInflateEngine::kDefault);
  return outcome;
}

// The body as raw deflate data through ISA-L in one call; when ISA-L takes
// it as a complete stream, the zlib header, the bytes it took and the
// Adler-32 of what it made.
bool WithMatchingCheck(const uint8_t* body, size_t size, std::vector<uint8_t>* stream) {
#if OMBREL_HAVE_ISAL
  static std::vector<uint8_t> made(1 << 20);
  static inflate_state state;
  isal_inflate_init(&state);
  state.crc_flag = ISAL_DEFLATE;
  state.next_in = const_cast<uint8_t*>(body);
  state.avail_in = static_cast<uint32_t>(size);
  state.next_out = made.data();
  state.avail_out = static_cast<uint32_t>(made.size());
  if (isal_inflate_stateless(&state) != ISAL_DECOMP_OK) return false;
  const size_t taken = size - state.avail_in;
  const uint32_t check = static_cast<uint32_t>(
      adler32(adler32(0, nullptr, 0), made.data(), static_cast<uInt>(state.total_out)));
  stream->assign({0x78, 0x9C});
  stream->insert(stream->end(), body, body + taken);
  for (int shift = 24; shift >= 0; shift -= 8) stream->push_back(static_cast<uint8_t>(check >> shift));
  return true;
#else
  (void)body;
  (void)size;
  (void)stream;
  return false;
#endif
}

void Compare(const Outcome& fast, const Outcome& zlib) {
  if (fast.code != zlib.code || fast.output != zlib.output || fast.writes != zlib.writes ||
      fast.reads != zlib.reads || fast.position != zlib.position)
    abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 300000) return 0;
  const uint8_t mode = data[0];
  const uint8_t cutAt = data[1];
  std::vector<uint8_t> stream;
  if (!((mode & 1) && size > 4 && WithMatchingCheck(data + 4, size - 4, &stream)))
    stream.assign(data + 2, data + size);
  int32_t length = static_cast<int32_t>(stream.size());
  if (mode & 2) length = static_cast<int32_t>(stream.size() * cutAt / 256);
  if (mode & 4) stream.insert(stream.end(), data, data + std::min<size_t>(size, 40000));
  if (mode & 8) {
    Compare(Run<PlainStream>(stream, length, OmbrelInflateEngine::kIsaL),
            Run<PlainStream>(stream, length, OmbrelInflateEngine::kZlib));
  } else {
    Compare(Run<DirectStream>(stream, length, OmbrelInflateEngine::kIsaL),
            Run<DirectStream>(stream, length, OmbrelInflateEngine::kZlib));
  }
  return 0;
}
