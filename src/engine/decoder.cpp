// Decoder: one streaming shape for every filter.
//
// Flate, LZW and CCITT stream through their codec objects, the text and
// run-length filters through small state machines of their own (see
// streaming_codecs.h), DCT row by row over libjpeg (dct_decoder.h). JPX and
// JBIG2 need the whole data: their decoders keep the input until it ends,
// decode it with Decode and hand out the result.
#include <algorithm>
#include <cstring>
#include <new>

#include "engine/dct_decoder.h"
#include "engine/engine.h"
#include "engine/streaming_codecs.h"
#include "frame/damage_report.h"

namespace ombrel {

Decoder::~Decoder() = default;

namespace engine {
namespace {

// Runs a StreamingCodec call by call and adds what the codec does not track: the row limit, the
// damage count and the final result. A return of 0 from Process means the decoding goes on; once
// m_final is set, each later call returns it without touching the codec.
class StreamingDecoder : public Decoder {
 public:
  StreamingDecoder(std::unique_ptr<StreamingCodec> codec, Filter filter, const DecodeParms& parms)
      : m_codec(std::move(codec)), m_parms(parms) {
    if (filter == Filter::kCCITTFax) {
      m_info.width = static_cast<uint32_t>(parms.columns);
      m_info.components = m_info.bitsPerComponent = 1;
      m_info.rowBytes = PackedRowBytes(m_info.width, 1, 1);
      // One bit per pixel: 1728 columns make 216 bytes a row, so 100 rows give a limit of 21600
      // bytes.
      if (parms.rows > 0) m_limit = static_cast<uint64_t>(parms.rows) * m_info.rowBytes;
    } else if ((filter == Filter::kFlate || filter == Filter::kLZW) && parms.predictor != 1) {
      // The height stays unset, since a predictor's parameters don't tell the number of rows;
      // Conclude fills it from the bytes delivered.
      SetPredictedLayout(parms, &m_info);
    }
  }

  DSResult Process(const uint8_t* in, size_t inSize, size_t* inUsed, uint8_t* out, size_t outSize,
                   size_t* outWritten, bool inputEnds) override {
    if (inUsed) *inUsed = 0;
    if (outWritten) *outWritten = 0;
    if (m_final) return m_final;
    // Not stored in m_final, so a call with bad arguments does not end the decoding.
    if (!inUsed || !outWritten || (!in && inSize) || (!out && outSize)) return kBadArgument;
    // `rows` as a limit: no room past the last row asked for.
    if (m_limit) outSize = static_cast<size_t>(std::min<uint64_t>(outSize, m_limit - m_delivered));
    // The report counter belongs to the thread, so only its growth during this call is added;
    // damage raised by other decoders between calls stays out.
    const uint64_t before = DamageReportsOnThisThread();
    StreamStep step = m_limit && m_delivered == m_limit
                          ? StreamStep::kGoesOn
                          : m_codec->Run(in, inSize, inUsed, out, outSize, outWritten, inputEnds);
    m_damage += DamageReportsOnThisThread() - before;
    m_delivered += *outWritten;
    const bool allRows = m_limit && m_delivered == m_limit;
    // Whole rows only: 500 bytes at 216 a row count as 2.
    if (m_info.rowBytes) m_info.rowsDecoded = static_cast<uint32_t>(m_delivered / m_info.rowBytes);
    m_info.damaged = static_cast<uint32_t>(std::min<uint64_t>(m_damage, UINT32_MAX));
    if (step == StreamStep::kGoesOn && !allRows) return 0;
    // When the limit stops a codec that still had data to decode, the codec has no result of its
    // own yet and the rows asked for are complete, hence 0.
    DSResult code = allRows && step == StreamStep::kGoesOn ? 0 : m_codec->Result();
    // A shortfall is reported only over a clean result, so a failure or damage warning is not
    // hidden by it.
    if (m_limit && !IsFailure(code) && !IsWarning(code) && m_delivered < m_limit) code = kFewerRows;
    m_codecResult = code;
    code = Conclude(code, m_damage, static_cast<size_t>(m_delivered), &m_info);
    if (m_info.rowBytes) m_info.height = m_info.rowsDecoded;
    m_final = FinalResult(code);
    return m_final;
  }
  const DecodeInfo& Info() const override { return m_info; }
  DSResult CodecResult() const override { return m_codecResult; }

 private:
  std::unique_ptr<StreamingCodec> m_codec;
  DecodeParms m_parms;
  DecodeInfo m_info;
  uint64_t m_limit = 0;      // bytes of the rows asked for; 0: no limit
  uint64_t m_delivered = 0;  // bytes handed out
  uint64_t m_damage = 0;     // damage records raised in the calls
  DSResult m_codecResult = 0;  // the codec's result before Conclude
  DSResult m_final = 0;
};

// Works in two phases: calls gather input and write nothing until inputEnds, then one Decode runs
// and its output is handed out over as many calls as the caller's areas need.
class WholeDataDecoder : public Decoder {
 public:
  WholeDataDecoder(Filter filter, const DecodeParms& parms) : m_filter(filter), m_parms(parms) {}

  DSResult Process(const uint8_t* in, size_t inSize, size_t* inUsed, uint8_t* out, size_t outSize,
                   size_t* outWritten, bool inputEnds) override {
    if (inUsed) *inUsed = 0;
    if (outWritten) *outWritten = 0;
    if (m_final) return m_final;
    if (!inUsed || !outWritten || (!in && inSize) || (!out && outSize)) return kBadArgument;
    if (!m_decoded) {
      try {
        m_input.insert(m_input.end(), in, in + inSize);
      } catch (const std::bad_alloc&) {
        return m_final = m_code = kNoMemory;
      }
      *inUsed = inSize;
      if (!inputEnds) return 0;
      m_code = Decode(m_filter, m_parms, m_input.data(), m_input.size(), &m_output, &m_info);
      m_decoded = true;
      // Swapping with an empty vector frees the memory, which clear() would keep.
      std::vector<uint8_t>().swap(m_input);
      if (IsFailure(m_code)) return m_final = m_code;
    }
    // m_given never exceeds the output's size here, so the subtraction cannot wrap. With 10 bytes
    // decoded and room for 4, the calls give 4, 4 and 2.
    const size_t n = std::min(outSize, m_output.size() - m_given);
    // `out` may be null when outSize is 0, so an empty copy is skipped.
    if (n) std::memcpy(out, m_output.data() + m_given, n);
    m_given += n;
    *outWritten = n;
    // The result is held back until the last byte is out; an empty output finishes at once.
    if (m_given < m_output.size()) return 0;
    std::vector<uint8_t>().swap(m_output);
    return m_final = FinalResult(m_code);
  }
  const DecodeInfo& Info() const override { return m_info; }
  // m_code is known as soon as Decode returns, but is told only when the decoding is over.
  DSResult CodecResult() const override { return m_final ? m_code : 0; }

 private:
  Filter m_filter;
  DecodeParms m_parms;
  DecodeInfo m_info;
  std::vector<uint8_t> m_input, m_output;
  size_t m_given = 0;
  bool m_decoded = false;
  DSResult m_code = 0;
  DSResult m_final = 0;
};

}  // namespace
}  // namespace engine

std::unique_ptr<Decoder> Decoder::Create(Filter filter, const DecodeParms& parms,
                                         DSResult* result) {
  DSResult local = 0;
  DSResult& code = result ? *result : local;
  code = engine::CheckParms(filter, parms);
  if (code < 0) return nullptr;
  // Checked before any codec is made, because the streaming path does not pass through
  // DecodeWhole, which has the same check.
  if (filter == Filter::kCCITTFax && engine::CcittTooLarge(parms)) {
    code = kImageTooLarge;
    return nullptr;
  }
  if (filter == Filter::kDCT) {
    DCTDecodeOptions options;
    options.colorTransform = parms.colorTransform;
    return engine::MakeDctDecoder(engine::DctLayout::kEngine, options, &code);
  }
  try {
    std::unique_ptr<engine::StreamingCodec> codec = engine::MakeStreamingCodec(filter, parms, &code);
    if (code < 0) return nullptr;
    if (codec) return std::make_unique<engine::StreamingDecoder>(std::move(codec), filter, parms);
    // No codec and no error means the filter cannot stream, so its input is gathered whole.
    return std::make_unique<engine::WholeDataDecoder>(filter, parms);
  } catch (const std::bad_alloc&) {
    code = kNoMemory;
    return nullptr;
  }
}

std::unique_ptr<Decoder> CreateDctDecoder(const DCTDecodeOptions& options, DSResult* result) {
  return engine::MakeDctDecoder(engine::DctLayout::kOptions, options, result);
}

}  // namespace ombrel
