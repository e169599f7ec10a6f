// InflateBuff on arbitrary bytes from a stream with direct access and from
// one without (the two paths must agree on result, output, pieces and input
// position), then a round trip of what it produced.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz_streams.h"
#include "ombrel/flate.h"

using flate_fuzz::PlainStream;
using flate_fuzz::RecordingBlock;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 100000) return 0;
  DSizedMemoryBlock in, packed, back;
  PlainStream plainIn;
  RecordingBlock out, plainOut;
  in.Assign(data, size);
  plainIn.Assign(data, size);
  DSResult code = InflateBuff(&out, &in, static_cast<int32_t>(size), 0);
  if (code != 0 && code != ombrel::kCodecWarning && code != ombrel::kCodecFailed) abort();
  if (InflateBuff(&plainOut, &plainIn, static_cast<int32_t>(size), 0) != code) abort();
  if (plainOut.writes != out.writes || plainIn.GetCurPos() != in.GetCurPos()) abort();
  if (out.Size() && memcmp(out.Data(), plainOut.Data(), out.Size()) != 0) abort();
  const int32_t length = static_cast<int32_t>(out.Size());
  out.Seek(DS_SEEK_SET, 0);
  if (DeflateBuff(&packed, &out, size ? data[0] % 10 : 6, length, 0) != 0) abort();
  packed.Seek(DS_SEEK_SET, 0);
  if (InflateBuff(&back, &packed, static_cast<int32_t>(packed.Size()), 0) != 0) abort();
  if (back.Size() != out.Size() || (length && memcmp(back.Data(), out.Data(), length) != 0))
    abort();
  return 0;
}
