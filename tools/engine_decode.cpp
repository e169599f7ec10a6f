// The byte filters' decode verbs on the library's streaming Decoder: the
// input is read and the output written in pieces as they come, so memory
// stays bounded whatever the sizes and a pipe needs no spooling. The result
// reported is the filter's own (Decoder::CodecResult), as the stream
// functions give it.
#include "cli.h"

namespace ombrel_cli {

namespace {

constexpr uint32_t kPiece = 1u << 16;  // bytes read, and bytes decoded, at a time

}  // namespace

int DecodeThrough(Invocation& call, ombrel::Filter filter, const ombrel::DecodeParms& parms,
                  const char* operation) {
  DSResult created = 0;
  const std::unique_ptr<ombrel::Decoder> decoder = ombrel::Decoder::Create(filter, parms, &created);
  if (!decoder) return ReportResult(operation, created);
  return ReportResult(operation, PumpDecoder(call, *decoder, call.out));
}

DSResult PumpDecoder(Invocation& call, ombrel::Decoder& decoder, DSIO* out) {
  ToolBlock input(kPiece), output(kPiece);
  if (!input || !output) return ombrel::kNoMemory;
  size_t held = 0, taken = 0;  // input bytes in the block, and those the decoder took
  bool inputEnds = false;
  for (;;) {
    if (taken == held && !inputEnds) {
      const int64_t got = ReadSome(call.in, input.data(), kPiece);
      if (got < 0) return static_cast<DSResult>(got);
      held = static_cast<size_t>(got);
      taken = 0;
      inputEnds = held < kPiece;
    }
    size_t used = 0, written = 0;
    const DSResult step = decoder.Process(input.data() + taken, held - taken, &used,
                                          output.data(), kPiece, &written, inputEnds);
    taken += used;
    if (written) {
      const int64_t put = out->Write(output.data(), static_cast<uint32_t>(written));
      if (DSFailed(put)) return DSHighHalf(put);
    }
    if (step != 0) break;
    // Every call gets the whole output block: one that moves nothing with
    // all the input given cannot go on.
    if (!used && !written && inputEnds && taken == held) return ombrel::kCodecFailed;
  }
  return decoder.CodecResult();
}

}  // namespace ombrel_cli
