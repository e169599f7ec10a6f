// libFuzzer target: arbitrary bytes through the DCT decoders. The first byte
// picks the operation; the rest is the JPEG data.
#include <cstddef>
#include <cstdint>

#include "frame/host.h"
#include "ombrel/jpeg_core.h"

namespace {

// Decoded rows go nowhere.
class SinkStream : public DSizedMemoryBlock {
 public:
  int64_t Write(const void*, uint32_t count) override { return DSValue(count); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 20)) return 0;
  DSizedMemoryBlock in;
  in.Assign(data + 1, size - 1);
  SinkStream out;
  uint32_t width = 0, height = 0, components = 0, bits = 0;
  JPEG_COLOR_SPACE space = JPEG_CS_UNKNOWN;
  // Headers that promise huge images would only measure the allocator.
  if (DCT_GetStreamInfo(&in, 0, width, height, components, bits, space) != 0) return 0;
  if (static_cast<uint64_t>(width) * height > (1u << 22)) return 0;
  in.Seek(DS_SEEK_SET, 0);
  switch (data[0] % 5) {
    case 0: DCDDecode(&out, &in, 1); break;
    case 1: DCDDecode(&out, &in, 0); break;
    case 2: DCT_DecodeImage(&out, &in, 0, static_cast<JPEG_COLOR_SPACE>(data[0] / 4 % 6)); break;
    case 4: {
      // The additions, chosen by the first byte's upper bits.
      DCTDecodeOptions options;
      options.convert = data[0] / 5 % 2;
      options.colorTransform = static_cast<int32_t>(data[0] / 10 % 3) - 1;
      options.colourSpaceOrder = data[0] / 30 % 2 == 1;
      options.fullPrecision = data[0] / 60 % 2 == 1;
      options.colorSpace = data[0] >= 120 ? JPEG_CS_RGB : JPEG_CS_UNKNOWN;
      DCT_DecodeEx(&out, &in, 0, options);
      break;
    }
    default: {
      // Strip-wise decoding, with the entropy reset between strips.
      struct Strips : public JPEG_Core {
        DSIO* input;
        uint32_t DecoderFillData(uint8_t* buffer, uint32_t length) override {
          return ombrel::ReadPiece(input, buffer, length, ombrel::ReadRule::kTakeRemaining).got;
        }
      } strips;
      strips.input = &in;
      for (int call = 0; call < 1000 && strips.Decode(1, 8) == 0; ++call) {
      }
      break;
    }
  }
  return 0;
}
