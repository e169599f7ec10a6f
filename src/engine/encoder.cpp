// Encoder: one streaming shape for every encoder.
//
// Flate, LZW, the text and run-length filters and CCITT with `rows` code
// through the step functions of encode_streams.h, DCT row by row
// (dct_encoder.cpp). The others keep the input until it ends, code it with
// Encode and hand out the result.
#include <algorithm>
#include <cstring>
#include <exception>
#include <new>

#include "engine/dct_encoder.h"
#include "engine/encode_streams.h"
#include "engine/engine.h"

namespace ombrel {

Encoder::~Encoder() = default;

namespace engine {
namespace {

// Stands in for a null buffer of no bytes.
uint8_t g_none = 0;

}  // namespace

bool BeginEncoderCall(const uint8_t*& in, size_t inSize, size_t* inUsed, uint8_t*& out,
                      size_t outSize, size_t* outWritten, DSResult final, DSResult* result) {
  if (inUsed) *inUsed = 0;
  if (outWritten) *outWritten = 0;
  *result = final;
  if (final) return false;
  if (!inUsed || !outWritten || (!in && inSize) || (!out && outSize)) {
    *result = kBadArgument;
    return false;
  }
  if (!in) in = &g_none;
  if (!out) out = &g_none;
  return true;
}

namespace {

class StreamingEncoder : public Encoder {
 public:
  explicit StreamingEncoder(std::unique_ptr<StreamingCodec> codec) : m_codec(std::move(codec)) {}

  DSResult Process(const uint8_t* in, size_t inSize, size_t* inUsed, uint8_t* out, size_t outSize,
                   size_t* outWritten, bool inputEnds) override {
    DSResult result;
    if (!BeginEncoderCall(in, inSize, inUsed, out, outSize, outWritten, m_final, &result)) return result;
    if (m_codec->Run(in, inSize, inUsed, out, outSize, outWritten, inputEnds) ==
        StreamStep::kGoesOn)
      return 0;
    const DSResult code = m_codec->Result();
    m_final = IsFailure(code) ? code : 1;
    m_codec.reset();  // its memory goes at once
    return m_final;
  }

 private:
  std::unique_ptr<StreamingCodec> m_codec;
  DSResult m_final = 0;
};

class WholeDataEncoder : public Encoder {
 public:
  WholeDataEncoder(Filter filter, const EncodeParms& parms) : m_filter(filter), m_parms(parms) {}

  DSResult Process(const uint8_t* in, size_t inSize, size_t* inUsed, uint8_t* out, size_t outSize,
                   size_t* outWritten, bool inputEnds) override {
    DSResult result;
    if (!BeginEncoderCall(in, inSize, inUsed, out, outSize, outWritten, m_final, &result)) return result;
    if (!m_coded) {
      if (m_input.empty()) Reserve(WholeInputSize(m_filter, m_parms));
      try {
        m_input.insert(m_input.end(), in, in + inSize);
      } catch (const std::bad_alloc&) {
        return m_final = kNoMemory;
      }
      *inUsed = inSize;
      if (!inputEnds) return 0;
      const DSResult code = Encode(m_filter, m_parms, m_input.data(), m_input.size(), &m_output);
      m_coded = true;
      std::vector<uint8_t>().swap(m_input);
      if (IsFailure(code)) return m_final = code;
    }
    const size_t n = std::min(outSize, m_output.size() - m_given);
    if (n) std::memcpy(out, m_output.data() + m_given, n);
    m_given += n;
    *outWritten = n;
    if (m_given < m_output.size()) return 0;
    std::vector<uint8_t>().swap(m_output);
    return m_final = 1;
  }

 private:
  // Room for the input announced; where it cannot be had (a size no data
  // will fill), the input grows as it comes and meets its own failure.
  void Reserve(size_t bytes) {
    try {
      m_input.reserve(bytes);
    } catch (const std::exception&) {
    }
  }

  Filter m_filter;
  EncodeParms m_parms;
  std::vector<uint8_t> m_input, m_output;
  size_t m_given = 0;
  bool m_coded = false;
  DSResult m_final = 0;
};

}  // namespace
}  // namespace engine

std::unique_ptr<Encoder> Encoder::Create(Filter filter, const EncodeParms& parms,
                                         DSResult* result) {
  DSResult local = 0;
  DSResult& code = result ? *result : local;
  code = engine::CheckEncodeParms(filter, parms);
  if (code < 0) return nullptr;
  try {
    std::unique_ptr<engine::StreamingCodec> codec =
        engine::MakeStreamingEncoder(filter, parms, &code);
    if (code < 0) return nullptr;
    if (codec) return std::make_unique<engine::StreamingEncoder>(std::move(codec));
    if (filter == Filter::kDCT) return engine::MakeDctEncoder(parms, &code);
    return std::make_unique<engine::WholeDataEncoder>(filter, parms);
  } catch (const std::bad_alloc&) {
    code = kNoMemory;
    return nullptr;
  }
}

}  // namespace ombrel
