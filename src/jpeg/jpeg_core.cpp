// JPEG_Core: life cycle, the source, destination and error managers, and
// the one-call forwarders to libjpeg.
//
// Library errors leave through error_exit, which jumps back to the
// setjmp of the JPEG_Core operation in progress (m_escape). Operations keep
// everything they must release in members, never in locals with
// destructors, so the jump skips nothing that needed to run.
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jerror.h>

#include "frame/damage_report.h"
#include "ombrel/jpeg_core.h"
#include "jpeg/decoding_shared.h"
#include "jpeg/row_convert.h"

namespace {

constexpr uint32_t kBlockSize = 4096;  // compressed data moves in blocks of this size

struct SourceManager {
  jpeg_source_mgr pub;
  JPEG_Core* owner;
  uint64_t fed;  // bytes the hook delivered, not counting inserted markers
  JOCTET buffer[kBlockSize];
};

struct DestinationManager {
  jpeg_destination_mgr pub;
  JPEG_Core* owner;
  JOCTET buffer[kBlockSize];
};

}  // namespace

JPEG_Core::JPEG_Core() { ClearCodecObjects(); }

JPEG_Core::JPEG_Core(const JPEG_Core& other)
    : m_colour(other.m_colour),
      m_width(other.m_width),
      m_height(other.m_height),
      m_bits(other.m_bits),
      m_encoderRowLength(other.m_encoderRowLength),
      m_colorTransform(other.m_colorTransform),
      m_colourSpaceOrder(other.m_colourSpaceOrder),
      m_fullPrecision(other.m_fullPrecision) {
  ClearCodecObjects();
}

JPEG_Core& JPEG_Core::operator=(const JPEG_Core& other) {
  if (this == &other) return *this;
  DestroyDecompressor();
  DestroyCompressor();
  FreeWorkRow();
  ClearCodecObjects();
  m_colour = other.m_colour;
  m_width = other.m_width;
  m_height = other.m_height;
  m_bits = other.m_bits;
  m_encoderRowLength = other.m_encoderRowLength;
  m_colorTransform = other.m_colorTransform;
  m_colourSpaceOrder = other.m_colourSpaceOrder;
  m_fullPrecision = other.m_fullPrecision;
  m_tablesMode = 0;
  m_startPending = 0;
  m_headerRead = 0;
  return *this;
}

// A paused decode, an open table stream or tables mode leave a codec object
// alive; it goes with the JPEG_Core.
JPEG_Core::~JPEG_Core() {
  DestroyDecompressor();
  DestroyCompressor();
  FreeWorkRow();
}

void JPEG_Core::ClearCodecObjects() {
  std::memset(&m_decompressor, 0, sizeof m_decompressor);
  std::memset(&m_compressor, 0, sizeof m_compressor);
  d_err_init(&m_errorManager);
  m_rowSamples = nullptr;
  m_workRow = nullptr;
}

void JPEG_Core::DestroyDecompressor() {
  if (DecompressorAlive()) Jpeg_destroy_decompress();
  m_rowSamples = nullptr;  // lived in the decompressor's pool
}

void JPEG_Core::DestroyCompressor() {
  if (CompressorAlive()) Jpeg_destroy_compress();
}

void JPEG_Core::FreeWorkRow() {
  MKfree(m_workRow);
  m_workRow = nullptr;
}

// --- data hooks: the base class moves nothing -----------------------------

void JPEG_Core::EncoderWriteData(uint8_t*, uint32_t) {}
void JPEG_Core::EncoderGetData(uint8_t*, uint32_t) {}
uint32_t JPEG_Core::DecoderFillData(uint8_t*, uint32_t) { return 0; }
void JPEG_Core::DecoderGetData(uint8_t*, uint32_t) {}

// --- precision -------------------------------------------------------------

void JPEG_Core::SetBits(uint32_t bits) { m_bits = bits; }

// libjpeg-turbo keeps the precision of a codec instance in data_precision
// and derives the sample range and centre value from it when the codec
// starts. A decompressor replaces the value with the frame header's while
// it reads the header, so a 12-bit file decodes on an object left at 8.
void JPEG_Core::InitializeBits(j_common_ptr cinfo) {
  int precision = m_bits == 12 ? 12 : 8;
  if (cinfo->is_decompressor)
    reinterpret_cast<j_decompress_ptr>(cinfo)->data_precision = precision;
  else
    reinterpret_cast<j_compress_ptr>(cinfo)->data_precision = precision;
}

// --- source manager ----------------------------------------------------------

void JPEG_Core::d_src_init_src(j_decompress_ptr cinfo) {
  if (cinfo->src == nullptr) {
    cinfo->src = static_cast<jpeg_source_mgr*>((*cinfo->mem->alloc_small)(
        reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, sizeof(SourceManager)));
  }
  SourceManager* src = reinterpret_cast<SourceManager*>(cinfo->src);
  src->pub.next_input_byte = nullptr;
  src->pub.bytes_in_buffer = 0;
  src->pub.init_source = init_source;
  src->pub.fill_input_buffer = fill_input_buffer;
  src->pub.skip_input_data = skip_input_data;
  src->pub.resync_to_restart = jpeg_resync_to_restart;
  src->pub.term_source = term_source;
  src->owner = this;
  src->fed = 0;
}

void JPEG_Core::init_source(j_decompress_ptr) {}
void JPEG_Core::term_source(j_decompress_ptr) {}

boolean JPEG_Core::fill_input_buffer(j_decompress_ptr cinfo) {
  SourceManager* src = reinterpret_cast<SourceManager*>(cinfo->src);
  uint32_t count = src->owner->DecoderFillData(src->buffer, kBlockSize);
  // A hook that claims more than the buffer holds would make the library
  // read past it.
  if (count > kBlockSize) count = kBlockSize;
  src->fed += count;
  if (count == 0) {
    // No more data: an end-of-image marker ends the image instead of
    // waiting; the library fills what is missing as for any truncated file,
    // and the warning is the one its own file source gives.
    WARNMS(cinfo, JWRN_JPEG_EOF);
    src->buffer[0] = 0xFF;
    src->buffer[1] = JPEG_EOI;
    count = 2;
  }
  src->pub.next_input_byte = src->buffer;
  src->pub.bytes_in_buffer = count;
  return TRUE;
}

void JPEG_Core::skip_input_data(j_decompress_ptr cinfo, long count) {
  if (count <= 0) return;
  jpeg_source_mgr* src = cinfo->src;
  size_t remaining = static_cast<size_t>(count);
  while (remaining > src->bytes_in_buffer) {
    remaining -= src->bytes_in_buffer;
    fill_input_buffer(cinfo);
  }
  src->next_input_byte += remaining;
  src->bytes_in_buffer -= remaining;
}

// --- destination manager ----------------------------------------------------

void JPEG_Core::d_dst_init_dst(j_compress_ptr cinfo) {
  if (cinfo->dest == nullptr) {
    cinfo->dest = static_cast<jpeg_destination_mgr*>((*cinfo->mem->alloc_small)(
        reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, sizeof(DestinationManager)));
  }
  DestinationManager* dest = reinterpret_cast<DestinationManager*>(cinfo->dest);
  dest->pub.init_destination = init_destination;
  dest->pub.empty_output_buffer = empty_output_buffer;
  dest->pub.term_destination = term_destination;
  dest->owner = this;
}

void JPEG_Core::init_destination(j_compress_ptr cinfo) {
  DestinationManager* dest = reinterpret_cast<DestinationManager*>(cinfo->dest);
  dest->pub.next_output_byte = dest->buffer;
  dest->pub.free_in_buffer = kBlockSize;
}

boolean JPEG_Core::empty_output_buffer(j_compress_ptr cinfo) {
  DestinationManager* dest = reinterpret_cast<DestinationManager*>(cinfo->dest);
  dest->owner->EncoderWriteData(dest->buffer, kBlockSize);
  dest->pub.next_output_byte = dest->buffer;
  dest->pub.free_in_buffer = kBlockSize;
  return TRUE;
}

void JPEG_Core::term_destination(j_compress_ptr cinfo) {
  DestinationManager* dest = reinterpret_cast<DestinationManager*>(cinfo->dest);
  uint32_t used = kBlockSize - static_cast<uint32_t>(dest->pub.free_in_buffer);
  if (used != 0) dest->owner->EncoderWriteData(dest->buffer, used);
  dest->pub.next_output_byte = dest->buffer;
  dest->pub.free_in_buffer = kBlockSize;
}

// --- error manager ----------------------------------------------------------

jpeg_error_mgr* JPEG_Core::d_err_init(jpeg_error_mgr* err) {
  std::memset(err, 0, sizeof *err);
  err->error_exit = error_exit;
  err->emit_message = emit_message;
  err->output_message = output_message;
  err->format_message = format_message;
  err->reset_error_mgr = reset_error_mgr;
  return err;
}

void JPEG_Core::error_exit(j_common_ptr cinfo) {
  JPEG_Core* owner = static_cast<JPEG_Core*>(cinfo->client_data);
  // A decode that fails after delivering rows keeps them: the failure is a
  // place of damage as well.
  if (cinfo->is_decompressor && owner->m_rowsDelivered > 0) owner->CountDamage(cinfo, true);
  std::longjmp(owner->m_escape, 1);
}

// One damage record per libjpeg warning (or per error that ends a decode
// part-way), at the input byte the decoder had reached.
void JPEG_Core::CountDamage(j_common_ptr cinfo, bool fatal) {
  ++m_damageCount;
  const jpeg_source_mgr* source =
      cinfo->is_decompressor ? reinterpret_cast<j_decompress_ptr>(cinfo)->src : nullptr;
  bool placed = false;
  uint64_t position = 0;
  if (source != nullptr) {
    const SourceManager* src = reinterpret_cast<const SourceManager*>(source);
    if (src->owner == this) {
      const uint64_t buffered = src->pub.bytes_in_buffer;
      placed = true;
      position = src->fed > buffered ? src->fed - buffered : 0;
    }
  }
  ombrel::ReportJpegDamage(cinfo, fatal, placed, position);
}

void JPEG_Core::reset_error_mgr(j_common_ptr cinfo) {
  cinfo->err->msg_code = 0;
  cinfo->err->num_warnings = 0;
}

// Warnings (level -1: corrupt or missing data) do not stop decoding; each is
// counted and reported as damage. Traces are dropped.
void JPEG_Core::emit_message(j_common_ptr cinfo, int level) {
  if (level >= 0) return;
  static_cast<JPEG_Core*>(cinfo->client_data)->CountDamage(cinfo, false);
}
void JPEG_Core::output_message(j_common_ptr) {}
void JPEG_Core::format_message(j_common_ptr, char*) {}

// --- forwarders -------------------------------------------------------------

void JPEG_Core::Jpeg_create_decompress() {
  m_decompressor.err = &m_errorManager;
  m_decompressor.client_data = this;
  jpeg_create_decompress(&m_decompressor);
}

void JPEG_Core::Jpeg_create_compress() {
  m_compressor.err = &m_errorManager;
  m_compressor.client_data = this;
  jpeg_create_compress(&m_compressor);
}

void JPEG_Core::Jpeg_abort(j_common_ptr cinfo) { jpeg_abort(cinfo); }

void JPEG_Core::Jpeg_start_decompress() { jpeg_start_decompress(&m_decompressor); }

int32_t JPEG_Core::Jpeg_read_scanlines(short** rows, int32_t count) {
  if (m_decompressor.data_precision == 12)
    return static_cast<int32_t>(
        jpeg12_read_scanlines(&m_decompressor, reinterpret_cast<J12SAMPARRAY>(rows), count));
  // 8-bit data comes as bytes; each row is widened to samples in place.
  JDIMENSION got =
      jpeg_read_scanlines(&m_decompressor, reinterpret_cast<JSAMPARRAY>(rows), count);
  size_t samples = static_cast<size_t>(m_decompressor.output_width) *
                   static_cast<size_t>(m_decompressor.output_components);
  for (JDIMENSION i = 0; i < got; ++i) ombrel::WidenInPlace(rows[i], samples);
  return static_cast<int32_t>(got);
}

namespace {

// Rows and samples per row of one component in a raw-data call.
void RawComponentShape(j_common_ptr, const jpeg_component_info* component, size_t* rows,
                       size_t* samples) {
#if JPEG_LIB_VERSION >= 70
  *rows = static_cast<size_t>(component->v_samp_factor) * component->DCT_v_scaled_size;
  *samples = static_cast<size_t>(component->width_in_blocks) * component->DCT_h_scaled_size;
#else
  *rows = static_cast<size_t>(component->v_samp_factor) * component->DCT_scaled_size;
  *samples = static_cast<size_t>(component->width_in_blocks) * component->DCT_scaled_size;
#endif
}

}  // namespace

int32_t JPEG_Core::Jpeg_read_raw_data(short*** planes, int32_t count) {
  if (m_decompressor.data_precision == 12)
    return static_cast<int32_t>(
        jpeg12_read_raw_data(&m_decompressor, reinterpret_cast<J12SAMPIMAGE>(planes), count));
  JDIMENSION got =
      jpeg_read_raw_data(&m_decompressor, reinterpret_cast<JSAMPIMAGE>(planes), count);
  if (got == 0) return 0;
  for (int ci = 0; ci < m_decompressor.num_components; ++ci) {
    size_t rows = 0, samples = 0;
    RawComponentShape(reinterpret_cast<j_common_ptr>(&m_decompressor),
                      &m_decompressor.comp_info[ci], &rows, &samples);
    for (size_t r = 0; r < rows; ++r) ombrel::WidenInPlace(planes[ci][r], samples);
  }
  return static_cast<int32_t>(got);
}

int32_t JPEG_Core::Jpeg_finish_decompress() { return jpeg_finish_decompress(&m_decompressor); }

void JPEG_Core::Jpeg_destroy_decompress() { jpeg_destroy_decompress(&m_decompressor); }

int32_t JPEG_Core::Jpeg_read_header(int32_t requireImage) {
  return jpeg_read_header(&m_decompressor, requireImage ? TRUE : FALSE);
}

void JPEG_Core::Jpeg_set_defaults() { jpeg_set_defaults(&m_compressor); }

void JPEG_Core::Jpeg_set_quality(int32_t quality, uint8_t forceBaseline) {
  jpeg_set_quality(&m_compressor, quality, forceBaseline ? TRUE : FALSE);
}

void JPEG_Core::Jpeg_set_colorspace(J_COLOR_SPACE colorSpace) {
  jpeg_set_colorspace(&m_compressor, colorSpace);
}

void JPEG_Core::Jpeg_suppress_tables(uint8_t suppress) {
  jpeg_suppress_tables(&m_compressor, suppress ? TRUE : FALSE);
}

void JPEG_Core::Jpeg_write_tables() { jpeg_write_tables(&m_compressor); }

void JPEG_Core::Jpeg_start_compress(uint8_t writeAllTables) {
  jpeg_start_compress(&m_compressor, writeAllTables ? TRUE : FALSE);
}

int32_t JPEG_Core::Jpeg_write_scanlines(short** rows, int32_t count) {
  if (m_compressor.data_precision == 12)
    return static_cast<int32_t>(
        jpeg12_write_scanlines(&m_compressor, reinterpret_cast<J12SAMPARRAY>(rows), count));
  // 8-bit: the library takes bytes. Each row is narrowed in place for the
  // call and widened back afterwards, so the caller's rows are unchanged.
  size_t samples = static_cast<size_t>(m_compressor.image_width) *
                   static_cast<size_t>(m_compressor.input_components);
  for (int32_t i = 0; i < count; ++i) ombrel::NarrowInPlace(rows[i], samples);
  JDIMENSION done =
      jpeg_write_scanlines(&m_compressor, reinterpret_cast<JSAMPARRAY>(rows), count);
  for (int32_t i = 0; i < count; ++i) ombrel::WidenInPlace(rows[i], samples);
  return static_cast<int32_t>(done);
}

int32_t JPEG_Core::Jpeg_write_raw_data(short*** planes, int32_t count) {
  if (m_compressor.data_precision == 12)
    return static_cast<int32_t>(
        jpeg12_write_raw_data(&m_compressor, reinterpret_cast<J12SAMPIMAGE>(planes), count));
  for (int pass = 0; pass < 2; ++pass) {
    // Pass 0 narrows the planes for the call; pass 1 widens them back.
    if (pass == 1) {
      count = static_cast<int32_t>(
          jpeg_write_raw_data(&m_compressor, reinterpret_cast<JSAMPIMAGE>(planes), count));
    }
    for (int ci = 0; ci < m_compressor.num_components; ++ci) {
      size_t rows = 0, samples = 0;
      RawComponentShape(reinterpret_cast<j_common_ptr>(&m_compressor),
                        &m_compressor.comp_info[ci], &rows, &samples);
      for (size_t r = 0; r < rows; ++r) {
        if (pass == 0)
          ombrel::NarrowInPlace(planes[ci][r], samples);
        else
          ombrel::WidenInPlace(planes[ci][r], samples);
      }
    }
  }
  return count;
}

void JPEG_Core::Jpeg_finish_compress() { jpeg_finish_compress(&m_compressor); }

void JPEG_Core::Jpeg_destroy_compress() { jpeg_destroy_compress(&m_compressor); }

void JPEG_Core::Jpeg_destroy(int32_t compressor) {
  if (compressor)
    DestroyCompressor();
  else
    DestroyDecompressor();
}

uint8_t JPEG_Core::Jpeg_resync_to_restart(j_decompress_ptr cinfo, int32_t desired) {
  return jpeg_resync_to_restart(cinfo, desired) ? 1 : 0;
}

namespace {

// libjpeg's text for the message in `err`, as its own error manager writes
// it ("Premature end of JPEG file", "Corrupt JPEG data: ..."), taken from
// the library's message table.
void LibraryMessage(const jpeg_error_mgr* err, char* text, size_t size) {
  static const jpeg_error_mgr standard = [] {
    jpeg_error_mgr manager;
    jpeg_std_error(&manager);
    return manager;
  }();
  const int code = err->msg_code;
  const char* format = code > 0 && code <= standard.last_jpeg_message
                           ? standard.jpeg_message_table[code]
                           : nullptr;
  if (format == nullptr) {
    std::snprintf(text, size, "libjpeg message %d", code);
    return;
  }
  const int* i = err->msg_parm.i;
  if (std::strstr(format, "%s") != nullptr)
    std::snprintf(text, size, format, err->msg_parm.s);
  else
    std::snprintf(text, size, format, i[0], i[1], i[2], i[3], i[4], i[5], i[6], i[7]);
}

}  // namespace

void ombrel::SendJpegDamage(const jpeg_error_mgr& message, bool fatal, bool placed,
                            uint64_t position) {
  char reason[JMSG_LENGTH_MAX + 32];
  LibraryMessage(&message, reason, sizeof reason);
  DamageRecord record{damage_codec::kDct, DamageSeverity::kRecovered, DamagePlace::kNone, 0,
                      reason};
  const int code = message.msg_code;
  if (fatal || code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER)
    record.severity = DamageSeverity::kIncomplete;
  if (placed) {
    record.place = DamagePlace::kByte;
    record.position = position;
  }
  ReportDamage(record);
}

void ombrel::ReportJpegDamage(j_common_ptr cinfo, bool fatal, bool placed, uint64_t position) {
  ++cinfo->err->num_warnings;
  SendJpegDamage(*cinfo->err, fatal, placed, position);
}
