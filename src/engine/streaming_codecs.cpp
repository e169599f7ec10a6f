// Flate, LZW and CCITT as step functions over caller buffers.
//
// Flate and LZW work straight in the caller's buffers: their codec objects
// keep whatever they need of an input they stopped in (LZW carries the
// bytes of an unfinished code; Flate's InflateEngine, ISA-L judged by zlib
// as in InflateBuff, the input of the block it is in), and their output
// does not depend on where the buffers are cut. The CCITT codec keeps
// reading its input buffer where it stopped, so it gets the pieces its
// stream function gives it: input gathered into 16384-byte pieces, output
// in a 16384-byte area handed out when the codec has filled it or ended.
#include "engine/streaming_codecs.h"

#include <algorithm>
#include <cstring>

#include "flate/inflate_engine.h"
#include "frame/damage_report.h"
#include "frame/host.h"
#include "ombrel/ccitt.h"
#include "ombrel/lzw.h"
#include "ombrel/predictor.h"

namespace ombrel {
namespace engine {

namespace {

// The most handed to a codec at once: its counts are 32-bit.
constexpr size_t kLargestPiece = size_t(1) << 30;
// Stands in for a null input buffer of no bytes.
uint8_t g_noInput = 0;

uint32_t Piece(size_t n) { return static_cast<uint32_t>(std::min(n, kLargestPiece)); }
uint8_t* InputPointer(const uint8_t* in) { return in ? const_cast<uint8_t*>(in) : &g_noInput; }

class FlateStream : public StreamingCodec {
 public:
  StreamStep Run(const uint8_t* in, size_t inSize, size_t* inUsed, uint8_t* out, size_t outSize,
                 size_t* outWritten, bool inputEnds) override {
    *inUsed = *outWritten = 0;
    m_piece = Piece(outSize);
    if (m_piece == 0) return StreamStep::kGoesOn;
    m_engine.SetOutput(out, m_piece);
    StreamStep step = StreamStep::kGoesOn;
    // The engine reads the two header bytes from one piece of input, or it
    // leaves the stream to zlib alone: they are gathered first.
    size_t head = 0;
    if (m_headHeld < sizeof m_head) {
      head = std::min(inSize, sizeof m_head - m_headHeld);
      if (head) std::memcpy(m_head + m_headHeld, in, head);
      m_headHeld += head;
      *inUsed = head;
      if (m_headHeld < sizeof m_head && !inputEnds) return step;
      m_engine.SetInput(m_head, static_cast<uint32_t>(m_headHeld));
      m_headHeld = sizeof m_head;
      step = Inflate(inputEnds && head == inSize);
    }
    if (step == StreamStep::kGoesOn) {
      const uint32_t inPiece = Piece(inSize - head);
      m_engine.SetInput(InputPointer(in ? in + head : nullptr), inPiece);
      step = Inflate(inputEnds && inPiece == inSize - head);
      *inUsed = head + inPiece - m_engine.AvailIn();
    }
    *outWritten = m_piece - m_engine.AvailOut();
    m_written += *outWritten;
    return step;
  }
  DSResult Result() const override { return m_result; }

 private:
  // Runs the engine while it has input and room. `lastInput`: no input
  // follows what it was given, so once it wants more the data are judged
  // with Z_FINISH (which also has the engine tell where a cut stream
  // stopped).
  StreamStep Inflate(bool lastInput) {
    for (;;) {
      if (m_engine.AvailOut() == 0) return StreamStep::kGoesOn;
      const bool finish = m_engine.NeedsInput();
      if (finish && !lastInput) return StreamStep::kGoesOn;
      const int32_t z = m_engine.Inflate(finish ? Z_FINISH : Z_NO_FLUSH);
      if (z == Z_STREAM_END) return End(0);
      // With Z_FINISH, zlib answers Z_BUF_ERROR whenever it has not ended,
      // also when it filled the area and has more to give.
      if (z == Z_BUF_ERROR && m_engine.AvailOut() == 0) return StreamStep::kGoesOn;
      // No memory is not damage (zlib alone, its set-up failed, answers
      // Z_STREAM_ERROR from then on).
      if (z == Z_MEM_ERROR || z == Z_STREAM_ERROR) return End(kNoMemory);
      if (z != Z_OK) return End(Cut(z));  // damaged or cut data
    }
  }
  // As InflateBuff: the damage record says where zlib stopped (or would
  // have, decoding alone) and why (a stream made with a preset dictionary
  // is not damage), and data that stop short are a warning after some
  // output.
  DSResult Cut(int32_t z) const {
    if (z != Z_NEED_DICT) {
      const char* message = m_engine.Message();
      const char* reason = z == Z_DATA_ERROR && message
                               ? message
                               : "the data end before the end of the compressed stream";
      ReportDamageAtByte(damage_codec::kFlate, DamageSeverity::kIncomplete, m_engine.TotalIn(),
                         reason);
    }
    const bool madeAny = m_written > 0 || m_engine.AvailOut() < m_piece;
    return madeAny ? kCodecWarning : kCodecFailed;
  }
  StreamStep End(DSResult result) {
    m_result = result;
    return StreamStep::kEnded;
  }

  InflateEngine m_engine;  // ISA-L judged by zlib, or zlib alone, as InflateBuff
  uint8_t m_head[2];
  size_t m_headHeld = 0;   // header bytes gathered
  uint32_t m_piece = 0;    // the size of this call's output area
  uint64_t m_written = 0;  // bytes handed out in earlier calls
  DSResult m_result = 0;
};

class LzwStream : public StreamingCodec {
 public:
  bool Start(int32_t earlyChange) {
    return m_control.HasTables() && m_control.StartDecompress(earlyChange) == 0;
  }

  StreamStep Run(const uint8_t* in, size_t inSize, size_t* inUsed, uint8_t* out, size_t outSize,
                 size_t* outWritten, bool inputEnds) override {
    *inUsed = *outWritten = 0;
    if (outSize == 0) return StreamStep::kGoesOn;
    const uint32_t inPiece = Piece(inSize);
    m_control.SetInBuffer(InputPointer(in), inPiece);
    m_control.SetOutBuffer(out, Piece(outSize));
    const int32_t status = m_control.Decompress();
    *inUsed = m_control.GetAvailIn();
    *outWritten = m_control.GetAvailOut();
    switch (status) {
      case 3:  // EOD, everything delivered
        return End();
      case 1:  // the input is used up: without EOD the data end with it
        return inputEnds && *inUsed == inSize ? End() : StreamStep::kGoesOn;
      case 2:  // output full
      case 5:  // EOD with the output full: the rest comes next time
        return StreamStep::kGoesOn;
      default:
        m_result = kCodecFailedF4;
        return StreamStep::kEnded;
    }
  }
  DSResult Result() const override { return m_result; }

 private:
  StreamStep End() {
    m_result = m_control.InvalidCodes() ? kDamagedDataF4 : 0;
    return StreamStep::kEnded;
  }

  LZWControl m_control;
  DSResult m_result = 0;
};

class CcittStream : public StreamingCodec {
 public:
  static constexpr uint32_t kArea = 16384;

  bool Start(const DecodeParms& parms) {
    if (m_codec.OutOfMemory() || !m_input.Allocate(kArea) || !m_output.Allocate(kArea))
      return false;
    // The flags and size Decompress_CCITT_2 gives the codec.
    uint32_t flags = DSCCITTCodec::fDecAlign8 | DSCCITTCodec::fNoEOLSearch;
    if (parms.endOfLine) flags |= DSCCITTCodec::fEOL;
    if (parms.encodedByteAlign) flags |= DSCCITTCodec::fEncAlign8;
    if (parms.endOfBlock) flags |= DSCCITTCodec::fEndOfBlock;
    if (parms.blackIs1) flags |= DSCCITTCodec::fBlackIs1;
    m_codec.SetFlags(flags, 0);
    m_codec.SetPDFnK(parms.k);
    // As in Decode: Rows is the decoder's limit, not the codec's.
    const uint32_t columns = static_cast<uint32_t>(parms.columns);
    m_outputLimit = CcittPixelCeiling() / columns * ((uint64_t{columns} + 7) / 8);
    return m_codec.SetSize(columns, 0) >= 0;
  }

  StreamStep Run(const uint8_t* in, size_t inSize, size_t* inUsed, uint8_t* out, size_t outSize,
                 size_t* outWritten, bool inputEnds) override {
    *inUsed = *outWritten = 0;
    for (;;) {
      // Hand out what the area holds.
      if (m_given < m_held) {
        const size_t n = std::min(outSize - *outWritten, m_held - m_given);
        if (n) std::memcpy(out + *outWritten, m_output.data() + m_given, n);
        *outWritten += n;
        m_given += n;
        if (m_given < m_held) return StreamStep::kGoesOn;
      }
      if (m_phase == Phase::kEnded) return StreamStep::kEnded;
      if (m_phase == Phase::kAreaFull) {
        m_codec.SetDstBuffer(m_output.data(), kArea);
        m_held = m_given = 0;
        m_phase = Phase::kDecoding;
      }
      if (m_phase == Phase::kGathering) {
        const size_t n = std::min<size_t>(inSize - *inUsed, kArea - m_gathered);
        if (n) std::memcpy(m_input.data() + m_gathered, in + *inUsed, n);
        *inUsed += n;
        m_gathered += n;
        if (m_gathered < kArea && !inputEnds) return StreamStep::kGoesOn;
        if (m_gathered == 0 && m_begun) {
          Finish();  // the codec wants input and none is left
          continue;
        }
        m_codec.SetSrcBuffer(m_input.data(), static_cast<uint32_t>(m_gathered));
        if (!m_begun) {
          m_codec.SetDstBuffer(m_output.data(), kArea);
          m_codec.PreDecode();
          m_begun = true;
        }
        m_phase = Phase::kDecoding;
      }
      const uint32_t status = m_codec.Decode();
      if (status == 1) {
        m_gathered = 0;
        m_phase = Phase::kGathering;
      } else if (status == 2) {
        m_held = kArea;
        m_phase = Phase::kAreaFull;
        // Past the pixel ceiling the area is not handed out.
        if ((m_delivered += kArea) > m_outputLimit) TooLarge();
      } else {
        Finish();
      }
    }
  }
  DSResult Result() const override { return m_result; }

 private:
  enum class Phase { kGathering, kDecoding, kAreaFull, kEnded };

  void Finish() {
    m_phase = Phase::kEnded;
    if (m_codec.OutOfMemory()) {
      m_result = kNoMemoryF4;
      return;
    }
    m_held = m_codec.GetEncPosWritten();
    if (m_delivered + m_held > m_outputLimit) {
      TooLarge();
      return;
    }
    m_result = m_codec.DamageCount() ? kDamagedDataF4 : 0;
  }
  void TooLarge() {
    m_phase = Phase::kEnded;
    m_held = m_given = 0;
    m_result = kImageTooLarge;
  }

  DSCCITTCodec m_codec;
  HostBlock m_input, m_output;
  size_t m_gathered = 0;       // bytes of the piece being gathered
  size_t m_held = 0, m_given = 0;  // output area: bytes ready, bytes handed out
  uint64_t m_delivered = 0;        // bytes of the full areas so far
  uint64_t m_outputLimit = UINT64_MAX;  // the pixel ceiling's rows, in bytes
  bool m_begun = false;
  Phase m_phase = Phase::kGathering;
  DSResult m_result = 0;
};

// Flate or LZW with a predictor: the codec's bytes pass through a
// DPredictor in a 16384-byte area between them, ending as the stream
// functions with prediction do (a short last row delivered, damaged rows a
// warning; after a failure the row in the making is dropped).
class PredictedStream : public StreamingCodec {
 public:
  static constexpr uint32_t kArea = 16384;

  // `damaged`: the warning for damaged rows, the one the filter's stream
  // function with prediction gives.
  PredictedStream(std::unique_ptr<StreamingCodec> codec, DSResult damaged)
      : m_codec(std::move(codec)), m_damaged(damaged) {}

  DSResult Start(const DecodeParms& parms) {
    if (!m_area.Allocate(kArea)) return kNoMemory;
    return m_stage.StartDecode(parms.predictor, parms.colors, parms.bitsPerComponent,
                               parms.columns);
  }

  StreamStep Run(const uint8_t* in, size_t inSize, size_t* inUsed, uint8_t* out, size_t outSize,
                 size_t* outWritten, bool inputEnds) override {
    *inUsed = *outWritten = 0;
    for (;;) {
      if (m_given < m_held || m_finishing) {
        m_stage.SetInBuffer(m_area.data() + m_given, static_cast<uint32_t>(m_held - m_given));
        m_stage.SetOutBuffer(out + *outWritten, Piece(outSize - *outWritten));
        const int32_t step = m_finishing ? m_stage.Finish() : m_stage.Run();
        m_given += m_stage.GetInUsed();
        *outWritten += m_stage.GetOutMade();
        if (m_finishing) {
          if (step != DPredictor::kFinished) return StreamStep::kGoesOn;
          if (m_result == 0 && m_stage.DamagedRows()) m_result = m_damaged;
          return StreamStep::kEnded;
        }
        if (step != DPredictor::kNeedInput) return StreamStep::kGoesOn;  // no room
      }
      m_held = m_given = 0;
      if (m_codecEnded) {
        m_result = m_codec->Result();
        if (IsFailure(m_result)) return StreamStep::kEnded;
        m_finishing = true;
        continue;
      }
      size_t used = 0, made = 0;
      const StreamStep step = m_codec->Run(in + *inUsed, inSize - *inUsed, &used, m_area.data(),
                                           kArea, &made, inputEnds);
      *inUsed += used;
      m_held = made;
      if (step == StreamStep::kEnded) m_codecEnded = true;
      else if (made == 0) return StreamStep::kGoesOn;  // the codec wants input
    }
  }
  DSResult Result() const override { return m_result; }

 private:
  std::unique_ptr<StreamingCodec> m_codec;
  DSResult m_damaged;
  DPredictor m_stage;
  HostBlock m_area;
  size_t m_held = 0, m_given = 0;  // the codec's bytes in the area, and those taken
  bool m_codecEnded = false;
  bool m_finishing = false;
  DSResult m_result = 0;
};

// Wraps Flate and LZW in the predictor their parameters ask for.
std::unique_ptr<StreamingCodec> WithPredictor(std::unique_ptr<StreamingCodec> codec,
                                              DSResult damaged, const DecodeParms& parms,
                                              DSResult* result) {
  if (parms.predictor == 1) return codec;
  auto predicted = std::make_unique<PredictedStream>(std::move(codec), damaged);
  *result = predicted->Start(parms);
  if (*result < 0) return nullptr;
  return predicted;
}

}  // namespace

std::unique_ptr<StreamingCodec> MakeStreamingCodec(Filter filter, const DecodeParms& parms,
                                                   DSResult* result) {
  *result = 0;
  switch (filter) {
    case Filter::kFlate: {
      // An engine without its memory answers Z_MEM_ERROR on the first
      // call: kNoMemory then.
      return WithPredictor(std::make_unique<FlateStream>(), kCodecWarning, parms, result);
    }
    case Filter::kLZW: {
      auto codec = std::make_unique<LzwStream>();
      if (codec->Start(parms.earlyChange))
        return WithPredictor(std::move(codec), kDamagedDataF4, parms, result);
      *result = kNoMemoryF4;
      return nullptr;
    }
    case Filter::kCCITTFax: {
      auto codec = std::make_unique<CcittStream>();
      if (codec->Start(parms)) return codec;
      *result = kNoMemoryF4;
      return nullptr;
    }
    default:
      return MakeTextStream(filter);
  }
}

}  // namespace engine
}  // namespace ombrel
