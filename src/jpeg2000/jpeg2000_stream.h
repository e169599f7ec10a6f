// JPEG2000_Stream: the codec object over host streams, used by the J2K
// stream functions.
#pragma once

#include "ombrel/jpeg2000.h"

namespace ombrel {

class JPEG2000_Stream : public JPEG2000 {
 public:
  JPEG2000_Stream(DSIO* input, DSIO* output, uint32_t rowLength, int64_t basePosition)
      : m_input(input), m_output(output), m_rowLength(rowLength), m_basePosition(basePosition) {}

  // Reads under the end-of-data retry (ReadRule::kTakeRemaining); 0 when
  // nothing could be read.
  int32_t Input_Read(char* buffer, int32_t count) override;
  // Origin 0 is relative to the base position. 0, or 1 when the seek failed.
  int32_t Input_Seek(int32_t offset, int32_t origin) override;
  int32_t Output_Write(char* buffer, int32_t count) override;
  int32_t Output_Seek(int32_t offset, int32_t origin) override;
  ~JPEG2000_Stream() override;

  // The code of the first output write that failed, else 0.
  DSResult WriteFailure() const { return m_writeFailure; }

  // Bytes per input row of J2K_Encode.
  uint32_t RowLength() const { return m_rowLength; }

 private:
  DSIO* m_input;
  DSIO* m_output;
  uint32_t m_rowLength;
  int64_t m_basePosition;
  DSResult m_writeFailure = 0;
};

}  // namespace ombrel
