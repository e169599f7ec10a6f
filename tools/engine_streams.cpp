// The verbs on the library's streaming Decoder and Encoder: the input is
// read and the output written in pieces as they come, so the codecs that
// stream keep their memory bounded whatever the sizes, and a pipe needs no
// spooling.
#include "cli.h"

namespace ombrel_cli {

namespace {

constexpr uint32_t kPiece = 1u << 16;  // bytes read, and bytes made, at a time

// Feeds `in` through `codec` (a Decoder or an Encoder: the same Process) to
// `out` until the codec ends, with the step result that ended it in *step
// (1 at the end of the data, or the codec's warning or failure): 0, or the
// failure of a read, a write or the tool's memory, or kCodecFailed for a
// codec that stalls.
template <typename Codec>
DSResult Pump(Codec& codec, DSIO* in, DSIO* out, DSResult* step) {
  ToolBlock input(kPiece), output(kPiece);
  if (!input || !output) return ombrel::kNoMemory;
  size_t held = 0, taken = 0;  // input bytes in the block, and those the codec took
  bool inputEnds = false;
  for (;;) {
    if (taken == held && !inputEnds) {
      const int64_t got = ReadSome(in, input.data(), kPiece);
      if (got < 0) return static_cast<DSResult>(got);
      held = static_cast<size_t>(got);
      taken = 0;
      inputEnds = held < kPiece;
    }
    size_t used = 0, written = 0;
    *step = codec.Process(input.data() + taken, held - taken, &used, output.data(), kPiece,
                          &written, inputEnds);
    taken += used;
    if (written) {
      const int64_t put = out->Write(output.data(), static_cast<uint32_t>(written));
      if (DSFailed(put)) return DSHighHalf(put);
    }
    if (*step != 0) return 0;
    // Every call gets the whole output block: one that moves nothing with
    // all the input given cannot go on.
    if (!used && !written && inputEnds && taken == held) return ombrel::kCodecFailed;
  }
}

}  // namespace

int DecodeThrough(Invocation& call, ombrel::Filter filter, const ombrel::DecodeParms& parms,
                  const char* operation) {
  DSResult created = 0;
  const std::unique_ptr<ombrel::Decoder> decoder = ombrel::Decoder::Create(filter, parms, &created);
  if (!decoder) return ReportResult(operation, created);
  return ReportResult(operation, PumpDecoder(call, *decoder, call.out));
}

DSResult PumpDecoder(Invocation& call, ombrel::Decoder& decoder, DSIO* out) {
  DSResult step = 0;
  const DSResult pumped = Pump(decoder, call.in, out, &step);
  return pumped != 0 ? pumped : decoder.CodecResult();
}

DSResult RunEncoder(Invocation& call, DSIO* in, ombrel::Filter filter,
                    const ombrel::EncodeParms& parms) {
  DSResult created = 0;
  const std::unique_ptr<ombrel::Encoder> encoder = ombrel::Encoder::Create(filter, parms, &created);
  if (!encoder) return created;
  DSResult step = 0;
  const DSResult pumped = Pump(*encoder, in, call.out, &step);
  if (pumped != 0) return pumped;
  return step == 1 ? 0 : step;
}

int EncodeThrough(Invocation& call, DSIO* in, ombrel::Filter filter,
                  const ombrel::EncodeParms& parms, const char* operation) {
  return ReportResult(operation, RunEncoder(call, in, filter, parms));
}

}  // namespace ombrel_cli
