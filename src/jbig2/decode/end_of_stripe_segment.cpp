// End of stripe segment (T.88 7.4.10): the end row of a stripe, which for a
// page of initially unknown height tells how tall the page is.
#include "jbig2/model/big_endian.h"
#include "ombrel/jbig2.h"

int32_t DJBig2EndOfStripe::Decode(DJBig2Page*) {
  using namespace ombrel::jbig2;
  if (decoded) return 0;
  decoded = true;
  uint8_t field[4];
  CopyPadded(data.data(), data.size(), field, sizeof field);
  data.Free();
  endRow = ReadU32(field);
  // The page height is not touched here: page set-up gathers the end rows of
  // a page of unknown height before its image exists, and once the image
  // exists its height is fixed.
  return 0;
}
