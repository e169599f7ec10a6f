// Arbitrary bitmap files through the header reader and both pixel decoders:
// BMPDecode (bounded form) into memory rows and BMPDecodeEx into a frame
// buffer, with and without expansion.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "ombrel/bmp_file.h"
#include "bmp/bmp_format.h"
#include "ombrel/bmp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ombrel::bmp::BmpFile file;
  if (!ombrel::bmp::ParseBmpFile(data, size, &file, nullptr)) return 0;
  if (uint64_t{file.width} * file.height > (1u << 20) || file.pixelOffset > size) return 0;
  const uint32_t* masks = file.hasMasks ? file.masks : nullptr;

  std::vector<uint8_t> rows(ombrel::bmp::OutputStride(file.bitCount, file.width) * file.height);
  BMPDecode(file.bitCount, file.width, file.height, data + file.pixelOffset, std::abs(file.stride),
            rows.data(), file.compression, masks, size - file.pixelOffset);

  DSizedMemoryBlock in;
  if (in.Assign(data, size) < 0) return 0;
  for (uint32_t bits : {8u, 32u}) {
    DMemoryFrameBuffer frame;
    if (frame.Create(file.width, file.height, bits) < 0) return 0;
    in.Seek(DS_SEEK_SET, static_cast<int64_t>(file.pixelOffset));
    DCallback progress;
    BMPDecodeEx(file.bitCount, file.width, file.height, &in, file.stride, &frame,
                file.compression, masks, progress, 0xFF000001, file.palette);
  }
  return 0;
}
