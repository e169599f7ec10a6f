// JPEG_Core encoding: complete JFIF datastreams, and abbreviated ones whose
// tables travel in a separate tables-only datastream.
//
// Input rows come one at a time from EncoderGetData, gray or R, G, B bytes.
// At 12 bits each byte becomes a sample 16 times its value.
#include <csetjmp>
#include <cstring>

#include <jerror.h>

#include "ombrel/jpeg_core.h"
#include "jpeg/row_convert.h"

void JPEG_Core::SetUpCompressor(uint32_t colour, uint32_t width, uint32_t height,
                                uint8_t quality) {
  DestroyCompressor();
  d_err_init(&m_errorManager);
  Jpeg_create_compress();
  d_dst_init_dst(&m_compressor);
  InitializeBits(reinterpret_cast<j_common_ptr>(&m_compressor));

  m_colour = colour != 0 ? 1 : 0;
  m_compressor.image_width = width;
  m_compressor.image_height = height;
  m_compressor.input_components = m_colour ? 3 : 1;
  m_compressor.in_color_space = m_colour ? JCS_RGB : JCS_GRAYSCALE;
  m_encoderRowLength = m_colour ? 3 * width : width;
  // The defaults keep the precision set above; at 12 bits they switch on
  // optimised Huffman tables, as the standard tables do not cover 12-bit data.
  Jpeg_set_defaults();
  Jpeg_set_quality(quality, 1);
}

// Reads, converts and writes every row. Called after compression started.
void JPEG_Core::EncodeRows() {
  j_compress_ptr cinfo = &m_compressor;
  // The compressor has checked the dimensions; the row length follows from
  // them, whatever the caller's 32-bit arithmetic gave.
  const size_t samples = static_cast<size_t>(cinfo->image_width) *
                         static_cast<size_t>(cinfo->input_components);
  const bool twelve = cinfo->data_precision == 12;
  // Full precision: 12-bit rows come as big-endian sample pairs.
  const bool wide = twelve && m_fullPrecision;
  const size_t rowBytes = wide ? 2 * samples : samples;
  m_encoderRowLength = static_cast<uint32_t>(rowBytes);
  // The 12-bit sample row lives in the compressor's pool, which frees it on
  // every way out.
  J12SAMPROW twelveRow = nullptr;
  if (twelve) {
    twelveRow = static_cast<J12SAMPROW>((*cinfo->mem->alloc_large)(
        reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE, samples * sizeof(J12SAMPLE)));
  }
  FreeWorkRow();
  m_workRow = static_cast<uint8_t*>(MKallocI(rowBytes, ombrel::kAllocationTag));
  if (m_workRow == nullptr) {
    cinfo->err->msg_code = JERR_OUT_OF_MEMORY;
    (*cinfo->err->error_exit)(reinterpret_cast<j_common_ptr>(cinfo));
  }
  // A hook that fills less than a row leaves the rest as it was: zero, not
  // whatever the heap held, for the first row.
  std::memset(m_workRow, 0, rowBytes);
  while (cinfo->next_scanline < cinfo->image_height) {
    EncoderGetData(m_workRow, m_encoderRowLength);
    if (wide) {
      ombrel::BigEndianToSamples(m_workRow, twelveRow, samples);
      // Samples above the 12-bit range (read as negative when the top bit
      // is set) are clamped to its top, not wrapped.
      for (size_t i = 0; i < samples; ++i)
        if (twelveRow[i] < 0 || twelveRow[i] > 4095) twelveRow[i] = 4095;
      jpeg12_write_scanlines(cinfo, &twelveRow, 1);
    } else if (twelve) {
      ombrel::WidenBytes(m_workRow, twelveRow, samples, 16);
      jpeg12_write_scanlines(cinfo, &twelveRow, 1);
    } else {
      JSAMPROW row = m_workRow;
      jpeg_write_scanlines(cinfo, &row, 1);
    }
  }
  FreeWorkRow();
}

int32_t JPEG_Core::Encode(uint32_t colour, uint32_t width, uint32_t height, uint8_t quality) {
  if (setjmp(m_escape)) {
    FreeWorkRow();
    DestroyCompressor();
    return ombrel::kDecoderFailed;
  }
  SetUpCompressor(colour, width, height, quality);
  Jpeg_start_compress(1);
  EncodeRows();
  Jpeg_finish_compress();
  DestroyCompressor();
  return ombrel::kImageSuccess;
}

int32_t JPEG_Core::EncodeTables(uint32_t colour, uint32_t width, uint32_t height,
                                uint8_t quality) {
  if (setjmp(m_escape)) {
    DestroyCompressor();
    return ombrel::kDecoderFailed;
  }
  SetUpCompressor(colour, width, height, quality);
  // Writes start-of-image, the tables and end-of-image, and marks the
  // tables as sent: the image datastream of EncodeData leaves them out.
  Jpeg_write_tables();
  return ombrel::kImageSuccess;
}

int32_t JPEG_Core::EncodeData() {
  // Without EncodeTables there is no compressor to write with.
  if (!CompressorAlive()) return ombrel::kDecoderFailed;
  if (setjmp(m_escape)) {
    FreeWorkRow();
    DestroyCompressor();
    return ombrel::kDecoderFailed;
  }
  Jpeg_start_compress(0);
  EncodeRows();
  Jpeg_finish_compress();
  DestroyCompressor();
  return ombrel::kImageSuccess;
}
