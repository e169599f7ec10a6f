// JPEG_Core: the JPEG codec object over libjpeg-turbo.
//
// JPEG_Core owns one libjpeg decompressor and one compressor, moves data
// through four virtual hooks, picks and converts colour spaces, narrows
// 12-bit samples to 8 bits on output and turns library errors into result
// codes. The sample precision (8 or 12 bits) is chosen per codec instance at
// run time, which needs libjpeg-turbo 3 or later.
//
// Its layout holds libjpeg's codec structures, so this header includes
// <jpeglib.h>: a consumer needs libjpeg-turbo 3's headers (the library
// inside libombrel is private to it). The stream functions are in
// ombrel/jpeg.h.
#pragma once

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include <jpeglib.h>

#include "ombrel/color_space.h"
#include "ombrel/frame.h"
#include "ombrel/jpeg.h"

class OMBREL_API JPEG_Core : public morvane::HostAllocated {
 public:
  JPEG_Core();
  // Copies take the settings and the last header's values but never share a
  // live libjpeg codec object with the source: the copy starts idle.
  JPEG_Core(const JPEG_Core& other);
  JPEG_Core& operator=(const JPEG_Core& other);
  virtual ~JPEG_Core();

  // Decodes `rows` rows (0: all that remain) through DecoderGetData.
  // 0: the rows were delivered and the image goes on; 0x02050000: the image
  // ended; negative: failure.
  virtual int32_t Decode(int32_t convert, uint32_t rows);
  // Encodes height rows taken from EncoderGetData (colour 0: gray, else RGB).
  virtual int32_t Encode(uint32_t colour, uint32_t width, uint32_t height, uint8_t quality);
  // Data hooks. The base class moves nothing.
  virtual void EncoderWriteData(uint8_t* data, uint32_t length);
  virtual void EncoderGetData(uint8_t* data, uint32_t length);
  virtual uint32_t DecoderFillData(uint8_t* data, uint32_t length);
  virtual void DecoderGetData(uint8_t* data, uint32_t length);
  // Attach the source and destination managers to a codec instance.
  virtual void d_src_init_src(j_decompress_ptr cinfo);
  virtual void d_dst_init_dst(j_compress_ptr cinfo);

  // Precision (8 or 12) of codec instances created from now on.
  void SetBits(uint32_t bits);

  // Additions beside the fixed interface; each keeps the behaviour above
  // while left at its default.
  //
  // PDF's /ColorTransform for files without an Adobe marker (the marker's
  // transform flag always wins): 1 takes three components as YCbCr and four
  // as YCCK, 0 as RGB and CMYK. -1 (the default) is the parameter's
  // absence: 1 for three components, 0 otherwise.
  void SetColorTransform(int32_t transform);
  // True: three-component rows in the colour space's own order (R, G, B)
  // where Decode(0, ...) and DecodeImage give B, G, R.
  void SetColourSpaceOrder(bool colourSpaceOrder);
  // True: 12-bit data decode to 16-bit big-endian samples (0 to 4095)
  // instead of their top 8 bits, and a 12-bit Encode takes its rows as
  // 16-bit big-endian samples instead of bytes. 8-bit data are unaffected.
  void SetFullPrecision(bool fullPrecision);
  // Warnings libjpeg raised (corrupt or missing data) in the image decoded
  // last. A decode that ends with any returns kCodecWarning (0x42050017).
  uint32_t DamageCount() const { return m_damageCount; }
  // Applies the object's precision to a freshly created codec instance.
  void InitializeBits(j_common_ptr cinfo);

  int32_t ReadPageInfo(uint32_t* colour, uint32_t* width, uint32_t* height);
  int32_t GetStreamInfo(DSIO* unused, uint32_t& width, uint32_t& height, uint32_t& components,
                        uint32_t& bits, JPEG_COLOR_SPACE& colorSpace);
  int32_t DecodeImage(DSIO* unusedOut, DSIO* unusedIn, JPEG_COLOR_SPACE colorSpace);

  // Abbreviated streams: tables kept across datastreams.
  int32_t ReadCommonTables();
  int32_t DecodeChunck(uint32_t unused1, uint32_t unused2);
  int32_t FinishDecompress();
  int32_t EncodeTables(uint32_t colour, uint32_t width, uint32_t height, uint8_t quality);
  int32_t EncodeData();

  // libjpeg callbacks.
  static boolean fill_input_buffer(j_decompress_ptr cinfo);
  static void skip_input_data(j_decompress_ptr cinfo, long count);
  static void init_source(j_decompress_ptr cinfo);
  static void term_source(j_decompress_ptr cinfo);
  static void init_destination(j_compress_ptr cinfo);
  static boolean empty_output_buffer(j_compress_ptr cinfo);
  static void term_destination(j_compress_ptr cinfo);
  static void error_exit(j_common_ptr cinfo);
  static void reset_error_mgr(j_common_ptr cinfo);
  static void emit_message(j_common_ptr cinfo, int level);
  static void output_message(j_common_ptr cinfo);
  static void format_message(j_common_ptr cinfo, char* buffer);
  static jpeg_error_mgr* d_err_init(jpeg_error_mgr* err);

 protected:
  // One libjpeg call each. The sample rows are 16-bit at both precisions;
  // at 8 bits they are converted around the library's byte rows.
  void Jpeg_create_decompress();
  void Jpeg_create_compress();
  void Jpeg_abort(j_common_ptr cinfo);
  void Jpeg_start_decompress();
  int32_t Jpeg_read_scanlines(short** rows, int32_t count);
  int32_t Jpeg_read_raw_data(short*** planes, int32_t count);
  int32_t Jpeg_finish_decompress();
  void Jpeg_destroy_decompress();
  int32_t Jpeg_read_header(int32_t requireImage);
  void Jpeg_set_defaults();
  void Jpeg_set_quality(int32_t quality, uint8_t forceBaseline);
  void Jpeg_set_colorspace(J_COLOR_SPACE colorSpace);
  void Jpeg_suppress_tables(uint8_t suppress);
  void Jpeg_write_tables();
  void Jpeg_start_compress(uint8_t writeAllTables);
  int32_t Jpeg_write_scanlines(short** rows, int32_t count);
  int32_t Jpeg_write_raw_data(short*** planes, int32_t count);
  void Jpeg_finish_compress();
  void Jpeg_destroy_compress();
  void Jpeg_destroy(int32_t compressor);
  uint8_t Jpeg_resync_to_restart(j_decompress_ptr cinfo, int32_t desired);

  jpeg_decompress_struct m_decompressor;
  jpeg_compress_struct m_compressor;
  jpeg_error_mgr m_errorManager;
  uint32_t m_colour = 0;        // decoding: file not grayscale; encoding: RGB input
  uint32_t m_width = 0;
  uint32_t m_height = 0;
  uint32_t m_tablesMode = 0;    // decompressor keeps its tables across datastreams
  uint32_t m_bits = 8;
  uint32_t m_startPending = 0;  // header read, decompression not started yet
  short* m_rowSamples = nullptr;
  uint32_t m_encoderRowLength = 0;
  uint32_t m_headerRead = 0;

 private:
  void ClearCodecObjects();
  void DestroyDecompressor();
  void DestroyCompressor();
  bool DecompressorAlive() const { return m_decompressor.mem != nullptr; }
  bool CompressorAlive() const { return m_compressor.mem != nullptr; }
  void CreateDecompressor();
  int32_t AbandonDecoding(int32_t code);
  void ReadHeaderAndAdoptPrecision(bool requireImage);
  void StartRowDecoding(bool reversed, J_COLOR_SPACE space);
  void DeliverRows(int32_t convert, volatile uint32_t* counter);
  void SetUpCompressor(uint32_t colour, uint32_t width, uint32_t height, uint8_t quality);
  void EncodeRows();
  void FreeWorkRow();
  void ApplyColorTransform();
  int32_t EndedImage();
  void CountDamage(j_common_ptr cinfo, bool fatal);

  std::jmp_buf m_escape;            // where error_exit returns to
  uint8_t* m_workRow = nullptr;     // output (decoding) or input (encoding) row
  J_COLOR_SPACE m_outputSpace = JCS_UNKNOWN;  // what the caller asked for
  uint32_t m_outputRowLength = 0;
  uint32_t m_rowsDelivered = 0;     // rows handed out since the image started
  uint32_t m_libraryReversed = 0;   // the library delivers B, G, R itself
  int32_t m_colorTransform = -1;    // /ColorTransform, -1 when absent
  bool m_colourSpaceOrder = false;  // R, G, B rather than B, G, R
  bool m_fullPrecision = false;     // 12-bit samples as 16-bit big-endian
  uint32_t m_damageCount = 0;       // libjpeg warnings in the current image
};

