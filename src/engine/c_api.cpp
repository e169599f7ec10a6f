// The C form of ombrel/decode.h.
#include "ombrel/ombrel_c.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "ombrel/decode.h"

struct ombrel_decoder {
  std::unique_ptr<ombrel::Decoder> coder;
};

struct ombrel_encoder {
  std::unique_ptr<ombrel::Encoder> coder;
};

namespace {

using ombrel::Filter;

bool ToFilter(int number, Filter* filter) {
  if (number < OMBREL_ASCII_HEX || number > OMBREL_JBIG2) return false;
  *filter = static_cast<Filter>(number);
  return true;
}

ombrel::DecodeParms FromC(const ombrel_parms* p) {
  ombrel::DecodeParms parms;
  if (!p) return parms;
  parms.predictor = p->predictor;
  parms.colors = p->colors;
  parms.bitsPerComponent = p->bits_per_component;
  parms.columns = p->columns;
  parms.earlyChange = p->early_change;
  parms.k = p->k;
  parms.rows = p->rows;
  parms.endOfLine = p->end_of_line != 0;
  parms.encodedByteAlign = p->encoded_byte_align != 0;
  parms.endOfBlock = p->end_of_block != 0;
  parms.blackIs1 = p->black_is_1 != 0;
  parms.damagedRowsBeforeError = p->damaged_rows_before_error;
  parms.colorTransform = p->color_transform;
  parms.jbig2Globals = p->jbig2_globals;
  parms.jbig2GlobalsSize = p->jbig2_globals_size;
  parms.page = p->page;
  return parms;
}

ombrel::EncodeParms FromC(const ombrel_encode_parms* p) {
  ombrel::EncodeParms parms;
  if (!p) return parms;
  parms.level = p->level;
  parms.quality = p->quality;
  parms.percent = p->percent;
  parms.k = p->k;
  parms.endOfLine = p->end_of_line != 0;
  parms.encodedByteAlign = p->encoded_byte_align != 0;
  parms.endOfBlock = p->end_of_block != 0;
  parms.columns = p->columns;
  parms.rows = p->rows;
  parms.width = p->width;
  parms.height = p->height;
  parms.components = p->components;
  parms.bits = p->bits;
  parms.jbig2Mode = p->jbig2_mode;
  parms.predictor = p->predictor;
  parms.colors = p->colors;
  parms.bitsPerComponent = p->bits_per_component;
  parms.predictorColumns = p->predictor_columns;
  parms.earlyChange = p->early_change;
  parms.jbig2EndOfPage = p->jbig2_end_of_page != 0;
  parms.jbig2File = p->jbig2_file != 0;
  parms.jbig2Streaming = p->jbig2_streaming != 0;
  parms.jbig2CompactSymbols = p->jbig2_compact_symbols != 0;
  parms.jpxFile = p->jpx_file != 0;
  return parms;
}

void ToC(const ombrel::DecodeInfo& info, ombrel_info* out) {
  if (!out) return;
  out->width = info.width;
  out->height = info.height;
  out->components = info.components;
  out->bits_per_component = info.bitsPerComponent;
  out->row_bytes = info.rowBytes;
  out->rows_decoded = info.rowsDecoded;
  out->damaged = info.damaged;
}

// Hands the bytes over in a block of the C allocator.
int32_t GiveOut(int32_t code, const std::vector<uint8_t>& bytes, uint8_t** out, size_t* outSize) {
  if (ombrel::IsFailure(code)) return code;
  // A block of at least one byte, so that no output is not mistaken for a failure.
  auto* block = static_cast<uint8_t*>(std::malloc(bytes.empty() ? 1 : bytes.size()));
  if (!block) return ombrel::kNoMemory;
  if (!bytes.empty()) std::memcpy(block, bytes.data(), bytes.size());
  *out = block;
  *outSize = bytes.size();
  return code;
}

// A handle for a Decoder or an Encoder made by `create`, or null with
// *result set.
template <typename Handle, typename Create>
Handle* NewHandle(int number, int32_t* result, Create create) {
  int32_t local = 0;
  int32_t& code = result ? *result : local;
  Filter f;
  if (!ToFilter(number, &f)) {
    code = ombrel::kBadArgument;
    return nullptr;
  }
  auto* handle = new (std::nothrow) Handle;
  if (!handle) {
    code = ombrel::kNoMemory;
    return nullptr;
  }
  handle->coder = create(f, &code);
  if (!handle->coder) {
    delete handle;
    return nullptr;
  }
  return handle;
}

template <typename Handle>
int32_t ProcessHandle(Handle* handle, const uint8_t* in, size_t in_size, size_t* in_used,
                      uint8_t* out, size_t out_cap, size_t* out_written, int input_ends) {
  if (!handle) {
    if (in_used) *in_used = 0;
    if (out_written) *out_written = 0;
    return ombrel::kBadArgument;
  }
  return handle->coder->Process(in, in_size, in_used, out, out_cap, out_written, input_ends != 0);
}

}  // namespace

extern "C" {

void ombrel_parms_init(ombrel_parms* p) {
  if (!p) return;
  const ombrel::DecodeParms d;
  std::memset(p, 0, sizeof *p);
  p->predictor = d.predictor;
  p->colors = d.colors;
  p->bits_per_component = d.bitsPerComponent;
  p->columns = d.columns;
  p->early_change = d.earlyChange;
  p->k = d.k;
  p->rows = d.rows;
  p->end_of_line = d.endOfLine;
  p->encoded_byte_align = d.encodedByteAlign;
  p->end_of_block = d.endOfBlock;
  p->black_is_1 = d.blackIs1;
  p->damaged_rows_before_error = d.damagedRowsBeforeError;
  p->color_transform = d.colorTransform;
  p->jbig2_globals = nullptr;
  p->jbig2_globals_size = 0;
  p->page = d.page;
}

void ombrel_encode_parms_init(ombrel_encode_parms* p) {
  if (!p) return;
  const ombrel::EncodeParms d;
  std::memset(p, 0, sizeof *p);
  p->level = d.level;
  p->quality = d.quality;
  p->percent = d.percent;
  p->k = d.k;
  p->end_of_line = d.endOfLine;
  p->encoded_byte_align = d.encodedByteAlign;
  p->end_of_block = d.endOfBlock;
  p->columns = d.columns;
  p->rows = d.rows;
  p->width = d.width;
  p->height = d.height;
  p->components = d.components;
  p->bits = d.bits;
  p->jbig2_mode = d.jbig2Mode;
  p->predictor = d.predictor;
  p->colors = d.colors;
  p->bits_per_component = d.bitsPerComponent;
  p->predictor_columns = d.predictorColumns;
  p->early_change = d.earlyChange;
  p->jbig2_end_of_page = d.jbig2EndOfPage;
  p->jbig2_file = d.jbig2File;
  p->jbig2_streaming = d.jbig2Streaming;
  p->jbig2_compact_symbols = d.jbig2CompactSymbols;
  p->jpx_file = d.jpxFile;
}

int ombrel_filter_from_name(const char* pdf_name) {
  Filter filter;
  if (!pdf_name || !ombrel::ParseFilter(pdf_name, &filter)) return -1;
  return static_cast<int>(filter);
}

int32_t ombrel_decode(int filter, const ombrel_parms* p, const uint8_t* in, size_t in_size,
                      uint8_t** out, size_t* out_size, ombrel_info* info) {
  if (info) ToC(ombrel::DecodeInfo(), info);
  if (!out || !out_size) return ombrel::kBadArgument;
  *out = nullptr;
  *out_size = 0;
  Filter f;
  if (!ToFilter(filter, &f)) return ombrel::kBadArgument;
  try {
    std::vector<uint8_t> bytes;
    ombrel::DecodeInfo decoded;
    const DSResult code = ombrel::Decode(f, FromC(p), in, in_size, &bytes, &decoded);
    ToC(decoded, info);
    return GiveOut(code, bytes, out, out_size);
  } catch (const std::bad_alloc&) {
    return ombrel::kNoMemory;
  }
}

int32_t ombrel_encode(int filter, const ombrel_encode_parms* p, const uint8_t* in, size_t in_size,
                      uint8_t** out, size_t* out_size) {
  if (!out || !out_size) return ombrel::kBadArgument;
  *out = nullptr;
  *out_size = 0;
  Filter f;
  if (!ToFilter(filter, &f)) return ombrel::kBadArgument;
  const ombrel::EncodeParms parms = FromC(p);
  try {
    std::vector<uint8_t> bytes;
    const DSResult code = ombrel::Encode(f, parms, in, in_size, &bytes);
    return GiveOut(code, bytes, out, out_size);
  } catch (const std::bad_alloc&) {
    return ombrel::kNoMemory;
  }
}

void ombrel_free(void* p) { std::free(p); }

ombrel_decoder* ombrel_decoder_new(int filter, const ombrel_parms* p, int32_t* result) {
  return NewHandle<ombrel_decoder>(filter, result, [p](Filter f, int32_t* code) {
    return ombrel::Decoder::Create(f, FromC(p), code);
  });
}

int32_t ombrel_decoder_process(ombrel_decoder* d, const uint8_t* in, size_t in_size,
                               size_t* in_used, uint8_t* out, size_t out_cap, size_t* out_written,
                               int input_ends) {
  return ProcessHandle(d, in, in_size, in_used, out, out_cap, out_written, input_ends);
}

void ombrel_decoder_info(const ombrel_decoder* d, ombrel_info* info) {
  ToC(d ? d->coder->Info() : ombrel::DecodeInfo(), info);
}

void ombrel_decoder_free(ombrel_decoder* d) { delete d; }

ombrel_encoder* ombrel_encoder_new(int filter, const ombrel_encode_parms* p, int32_t* result) {
  return NewHandle<ombrel_encoder>(filter, result, [p](Filter f, int32_t* code) {
    return ombrel::Encoder::Create(f, FromC(p), code);
  });
}

int32_t ombrel_encoder_process(ombrel_encoder* e, const uint8_t* in, size_t in_size,
                               size_t* in_used, uint8_t* out, size_t out_cap, size_t* out_written,
                               int input_ends) {
  return ProcessHandle(e, in, in_size, in_used, out, out_cap, out_written, input_ends);
}

void ombrel_encoder_free(ombrel_encoder* e) { delete e; }

const char* ombrel_result_text(int32_t result) {
  if (result == 1) return "the data have ended";
  if (result == OMBREL_FEWER_ROWS) return "the data hold fewer rows than asked for";
  return ombrel::DescribeResult(result);
}

}  // extern "C"
