// A program that uses an installed ombrel as any caller would: inflates a
// file into another through file streams, reads the header of a JPEG 2000
// file and prints what it got.
#include <cstdio>

#include "morvane/dsio.h"
#include "morvane/runtime.h"
#include "ombrel/ombrel.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: consumer DEFLATED INFLATED J2K\n");
    return 2;
  }
  std::printf("facility 5: %s\n", morvane::GetFacilityRecord(5).name.c_str());

  DFileStream deflated, inflated;
  if (deflated.Open(argv[1], DFileStream::kRead) < 0) return 1;
  if (inflated.Open(argv[2], DFileStream::kWrite) < 0) return 1;
  DSResult result =
      InflateBuff(&inflated, &deflated, static_cast<int32_t>(deflated.GetDataSize()), 0);
  int64_t size = inflated.GetDataSize();
  if (inflated.Close() < 0) return 1;
  std::printf("InflateBuff: result %d, %lld bytes\n", result, static_cast<long long>(size));

  DFileStream j2k;
  if (j2k.Open(argv[3], DFileStream::kRead) < 0) return 1;
  uint32_t width = 0, height = 0, components = 0, bits = 0;
  JPEG_COLOR_SPACE space = JPEG_CS_UNKNOWN;
  int32_t info = J2K_GetStreamInfo(&j2k, 0, width, height, components, bits, space);
  std::printf("J2K_GetStreamInfo: result %d, %ux%u, %u components of %u bits, colour space %d\n",
              info, width, height, components, bits, static_cast<int>(space));
  return result == 0 && info == 0 ? 0 : 1;
}
