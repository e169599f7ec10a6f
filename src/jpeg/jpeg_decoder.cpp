// JPEG_Core decoding: header reading, row delivery with colour conversion
// and 12-bit narrowing, strip-wise decoding, abbreviated datastreams.
//
// Rows leave one scan line at a time through DecoderGetData. 8-bit rows that
// need no conversion are decoded straight into the output row; the B, G, R
// order asked for by DecodeImage and Decode(0, ...) is produced by the
// library itself at 8 bits (its extended BGR output space gives the same
// samples as RGB, reordered).
#include <csetjmp>
#include <cstring>

#include <jerror.h>

#include "ombrel/jpeg_core.h"
#include "jpeg/decoding_shared.h"
#include "jpeg/row_convert.h"
#include "jpeg/strip_reset.h"

namespace {

// How a decoded row becomes an output row.
enum RowMode {
  kRowAsIs,          // the samples' low 8 bits
  kRowReversed,      // three-sample pixels in B, G, R order
  kRowCmykToThree,   // four-sample pixels as c*k/255, m*k/255, y*k/255
};

void RaiseOutOfMemory(j_common_ptr cinfo) {
  cinfo->err->msg_code = JERR_OUT_OF_MEMORY;
  (*cinfo->err->error_exit)(cinfo);
}

}  // namespace

J_COLOR_SPACE ombrel::ConvertModeSpace(int32_t convert, J_COLOR_SPACE file) {
  if (convert != 0) {
    if (file == JCS_CMYK || file == JCS_YCCK) return JCS_CMYK;
    if (file == JCS_GRAYSCALE) return JCS_GRAYSCALE;
    return JCS_RGB;
  }
  // Unconverted: the file's own components. YCbCr data come as Y, Cb, Cr
  // (a YCbCr file used to fail here, asking the library for CMYK); YCCK
  // data are still made CMYK.
  if (file == JCS_GRAYSCALE || file == JCS_RGB || file == JCS_CMYK || file == JCS_YCbCr)
    return file;
  return JCS_CMYK;
}

// After a library error, or when a header cannot be read: the decoder
// releases its row and its decompressor and forgets the header.
int32_t JPEG_Core::AbandonDecoding(int32_t code) {
  FreeWorkRow();
  DestroyDecompressor();
  m_headerRead = 0;
  m_startPending = 0;
  return code;
}

void JPEG_Core::CreateDecompressor() {
  DestroyDecompressor();
  d_err_init(&m_errorManager);
  Jpeg_create_decompress();
  InitializeBits(reinterpret_cast<j_common_ptr>(&m_decompressor));
  d_src_init_src(&m_decompressor);
  m_damageCount = 0;
  m_rowsDelivered = 0;
}

void JPEG_Core::SetColorTransform(int32_t transform) {
  m_colorTransform = transform < 0 ? -1 : (transform != 0 ? 1 : 0);
}
void JPEG_Core::SetColourSpaceOrder(bool colourSpaceOrder) {
  m_colourSpaceOrder = colourSpaceOrder;
}
void JPEG_Core::SetFullPrecision(bool fullPrecision) { m_fullPrecision = fullPrecision; }

// PDF's rule for the colour transform: an Adobe marker's flag wins (libjpeg
// has read it); else /ColorTransform; else 1 for three components and 0
// for others. libjpeg's own guess differs for three components labelled
// R, G, B without an Adobe marker, which it takes as RGB.
void JPEG_Core::ApplyColorTransform() {
  j_decompress_ptr cinfo = &m_decompressor;
  if (cinfo->saw_Adobe_marker) return;
  if (cinfo->num_components == 3) {
    cinfo->jpeg_color_space = m_colorTransform == 0 ? JCS_RGB : JCS_YCbCr;
  } else if (cinfo->num_components == 4) {
    cinfo->jpeg_color_space = m_colorTransform == 1 ? JCS_YCCK : JCS_CMYK;
  }
}

// The image has ended: finish, release, and say whether libjpeg met
// damaged data on the way.
int32_t JPEG_Core::EndedImage() {
  Jpeg_finish_decompress();
  DestroyDecompressor();
  m_headerRead = 0;
  return m_damageCount > 0 ? ombrel::kCodecWarning : ombrel::kImageSuccess;
}

void JPEG_Core::ReadHeaderAndAdoptPrecision(bool requireImage) {
  Jpeg_read_header(requireImage ? 1 : 0);
  ApplyColorTransform();
  m_bits = static_cast<uint32_t>(m_decompressor.data_precision);
  InitializeBits(reinterpret_cast<j_common_ptr>(&m_decompressor));
}

int32_t JPEG_Core::ReadPageInfo(uint32_t* colour, uint32_t* width, uint32_t* height) {
  if (!m_headerRead || !DecompressorAlive()) {
    if (setjmp(m_escape)) return AbandonDecoding(ombrel::kNoImage);
    CreateDecompressor();
    ReadHeaderAndAdoptPrecision(true);
    m_colour = m_decompressor.jpeg_color_space != JCS_GRAYSCALE ? 1 : 0;
    m_width = m_decompressor.image_width;
    m_height = m_decompressor.image_height;
    m_startPending = 1;
    m_headerRead = 1;
  }
  if (colour) *colour = m_colour;
  if (width) *width = m_width;
  if (height) *height = m_height;
  return ombrel::kImageSuccess;
}

int32_t JPEG_Core::GetStreamInfo(DSIO*, uint32_t& width, uint32_t& height,
                                 uint32_t& components, uint32_t& bits,
                                 JPEG_COLOR_SPACE& colorSpace) {
  // Reads a header of its own; a decode in progress on this object is
  // abandoned.
  if (setjmp(m_escape)) return AbandonDecoding(ombrel::kNoImage);
  CreateDecompressor();
  m_headerRead = 0;
  m_startPending = 0;
  ReadHeaderAndAdoptPrecision(true);
  width = m_decompressor.image_width;
  height = m_decompressor.image_height;
  components = static_cast<uint32_t>(m_decompressor.num_components);
  bits = m_decompressor.data_precision == 12 ? 12 : 8;
  colorSpace = static_cast<JPEG_COLOR_SPACE>(m_decompressor.jpeg_color_space);
  DestroyDecompressor();
  return 0;
}

// Starts decompression into `space` and allocates the row sample buffer.
// `reversed` asks for B, G, R pixels, which the library delivers itself at
// 8 bits.
void JPEG_Core::StartRowDecoding(bool reversed, J_COLOR_SPACE space) {
  m_outputSpace = space;
  bool libraryReverses = reversed && space == JCS_RGB && m_decompressor.data_precision == 8;
  m_decompressor.out_color_space = libraryReverses ? JCS_EXT_BGR : space;
  Jpeg_start_decompress();
  m_libraryReversed = libraryReverses ? 1 : 0;
  size_t samples = static_cast<size_t>(m_decompressor.output_width) *
                   static_cast<size_t>(m_decompressor.output_components);
  m_rowSamples = static_cast<short*>((*m_decompressor.mem->alloc_large)(
      reinterpret_cast<j_common_ptr>(&m_decompressor), JPOOL_IMAGE,
      samples * sizeof(short)));
  m_startPending = 0;
  m_rowsDelivered = 0;
}

// Decodes rows until the image ends or the counter runs out (a counter of 0
// wraps on the first row and so asks for every row). The output row is a
// member so that an error jump can release it.
void JPEG_Core::DeliverRows(int32_t mode, volatile uint32_t* counter) {
  j_decompress_ptr cinfo = &m_decompressor;
  const size_t width = cinfo->output_width;
  const size_t components = static_cast<size_t>(cinfo->output_components);
  const size_t samples = width * components;
  const bool twelve = cinfo->data_precision == 12;
  const bool wide = twelve && m_fullPrecision;  // 16-bit samples out
  const bool cmyk = mode == kRowCmykToThree && components == 4;
  const bool reverse = components == 3 && ((mode == kRowReversed) != (m_libraryReversed != 0));
  const size_t outSamples = cmyk ? 3 * width : samples;
  m_outputRowLength = static_cast<uint32_t>(wide ? 2 * outSamples : outSamples);

  FreeWorkRow();
  m_workRow = static_cast<uint8_t*>(MKallocI(m_outputRowLength ? m_outputRowLength : 1,
                                             ombrel::kAllocationTag));
  if (m_workRow == nullptr) RaiseOutOfMemory(reinterpret_cast<j_common_ptr>(cinfo));

  // Where the library writes: the output row itself when nothing changes the
  // layout, else the sample buffer.
  uint8_t* samplesAsBytes = reinterpret_cast<uint8_t*>(m_rowSamples);
  const bool direct = !twelve && !cmyk;
  while (cinfo->output_scanline < cinfo->output_height) {
    if (twelve) {
      J12SAMPROW row = m_rowSamples;
      if (jpeg12_read_scanlines(cinfo, &row, 1) != 1) break;
      if (wide) {
        if (cmyk) ombrel::CmykToThreeTwelveBit(m_rowSamples, width);
        if (reverse) ombrel::ReverseTripleSamples(m_rowSamples, width);
        ombrel::SamplesToBigEndian(m_rowSamples, m_workRow, outSamples);
        DecoderGetData(m_workRow, m_outputRowLength);
        ++m_rowsDelivered;
        if (--*counter == 0) break;
        continue;
      }
      // Narrowed in place: the sample buffer then holds 8-bit samples.
      ombrel::NarrowTwelveBit(m_rowSamples, samplesAsBytes, samples);
    } else {
      JSAMPROW row = direct ? m_workRow : samplesAsBytes;
      if (jpeg_read_scanlines(cinfo, &row, 1) != 1) break;
    }
    if (cmyk) {
      ombrel::CmykToThreeBytes(samplesAsBytes, m_workRow, width);
    } else if (!direct) {
      std::memcpy(m_workRow, samplesAsBytes, samples);
    }
    if (reverse) ombrel::ReverseTriples(m_workRow, width);
    DecoderGetData(m_workRow, m_outputRowLength);
    ++m_rowsDelivered;
    if (--*counter == 0) break;
  }
  FreeWorkRow();
}

int32_t JPEG_Core::Decode(int32_t convert, uint32_t rows) {
  if (!m_headerRead || !DecompressorAlive()) {
    uint32_t colour = 0, width = 0, height = 0;
    if (ReadPageInfo(&colour, &width, &height) != ombrel::kImageSuccess) return ombrel::kNoImage;
  }
  volatile uint32_t counter = rows;
  if (setjmp(m_escape)) {
    // Rows already delivered stand, except when the call asked for all rows
    // and got none, or when the image failed before its first row: then the
    // failure is reported (nothing at all came out).
    // Rows delivered before the failure are damaged output, not a success.
    return AbandonDecoding(counter == 0 || m_rowsDelivered == 0 ? ombrel::kDecoderFailed
                                                                : ombrel::kCodecWarning);
  }
  const bool reversed = convert == 0 && !m_colourSpaceOrder;
  if (m_startPending) {
    J_COLOR_SPACE space = ombrel::ConvertModeSpace(convert, m_decompressor.jpeg_color_space);
    StartRowDecoding(reversed, space);
  }
  RowMode mode = kRowAsIs;
  if (convert != 0 && m_outputSpace == JCS_CMYK) mode = kRowCmykToThree;
  if (reversed && m_outputSpace == JCS_RGB) mode = kRowReversed;
  DeliverRows(mode, &counter);

  if (counter == 0) {
    // The rows asked for were delivered and the caller will come back for
    // the next strip, which starts byte-aligned with fresh DC predictions.
    ombrel::ResetEntropyAtStripEnd(&m_decompressor);
    return 0;
  }
  return EndedImage();
}

int32_t JPEG_Core::DecodeImage(DSIO*, DSIO*, JPEG_COLOR_SPACE colorSpace) {
  if (!m_headerRead || !DecompressorAlive()) {
    uint32_t colour = 0, width = 0, height = 0;
    if (ReadPageInfo(&colour, &width, &height) != ombrel::kImageSuccess) return ombrel::kNoImage;
  }
  volatile uint32_t counter = 0;
  if (setjmp(m_escape)) return AbandonDecoding(ombrel::kDecoderFailed);
  const bool reversed = !m_colourSpaceOrder;
  if (m_startPending) StartRowDecoding(reversed, static_cast<J_COLOR_SPACE>(colorSpace));
  DeliverRows(reversed && m_outputSpace == JCS_RGB ? kRowReversed : kRowAsIs, &counter);
  return EndedImage();
}

int32_t JPEG_Core::ReadCommonTables() {
  if (setjmp(m_escape)) {
    DestroyDecompressor();
    return ombrel::kDecoderFailed;
  }
  CreateDecompressor();
  m_headerRead = 0;
  m_startPending = 0;
  m_tablesMode = 1;
  return ombrel::kImageSuccess;
}

int32_t JPEG_Core::DecodeChunck(uint32_t, uint32_t) {
  if (!m_tablesMode && ReadCommonTables() != ombrel::kImageSuccess)
    return ombrel::kDecoderFailed;
  // After a failure the decompressor is gone until ReadCommonTables.
  if (!DecompressorAlive()) return ombrel::kDecoderFailed;
  volatile uint32_t counter = 0;
  // Tables mode stays set: later datastreams fail until ReadCommonTables.
  if (setjmp(m_escape)) return AbandonDecoding(ombrel::kDecoderFailed);
  m_damageCount = 0;
  m_rowsDelivered = 0;
  ReadHeaderAndAdoptPrecision(false);
  m_colour = m_decompressor.jpeg_color_space != JCS_GRAYSCALE ? 1 : 0;
  m_width = m_decompressor.image_width;
  m_height = m_decompressor.image_height;
  StartRowDecoding(false, ombrel::ConvertModeSpace(1, m_decompressor.jpeg_color_space));
  DeliverRows(m_outputSpace == JCS_CMYK ? kRowCmykToThree : kRowAsIs, &counter);
  // Finishing keeps the decompressor and its tables for the next datastream.
  Jpeg_finish_decompress();
  return m_damageCount > 0 ? ombrel::kCodecWarning : ombrel::kImageSuccess;
}

int32_t JPEG_Core::FinishDecompress() {
  DestroyDecompressor();
  return ombrel::kImageSuccess;
}
