// The encode verbs on the library's streaming Encoder: the input is read
// and the output written in pieces as they come, so the encoders that
// stream keep their memory bounded whatever the sizes, and a pipe needs no
// spooling.
#include "cli.h"

namespace ombrel_cli {

namespace {

constexpr uint32_t kPiece = 1u << 16;  // bytes read, and bytes coded, at a time

}  // namespace

DSResult RunEncoder(Invocation& call, DSIO* in, ombrel::Filter filter,
                    const ombrel::EncodeParms& parms) {
  DSResult created = 0;
  const std::unique_ptr<ombrel::Encoder> encoder = ombrel::Encoder::Create(filter, parms, &created);
  if (!encoder) return created;
  ToolBlock input(kPiece), output(kPiece);
  if (!input || !output) return ombrel::kNoMemory;
  size_t held = 0, taken = 0;  // input bytes in the block, and those the encoder took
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
    const DSResult step = encoder->Process(input.data() + taken, held - taken, &used,
                                           output.data(), kPiece, &written, inputEnds);
    taken += used;
    if (written) {
      const int64_t put = call.out->Write(output.data(), static_cast<uint32_t>(written));
      if (DSFailed(put)) return DSHighHalf(put);
    }
    if (step == 1) return 0;
    if (step != 0) return step;
    // Every call gets the whole output block: one that moves nothing with
    // all the input given cannot go on.
    if (!used && !written && inputEnds && taken == held) return ombrel::kCodecFailed;
  }
}

int EncodeThrough(Invocation& call, DSIO* in, ombrel::Filter filter,
                  const ombrel::EncodeParms& parms, const char* operation) {
  return ReportResult(operation, RunEncoder(call, in, filter, parms));
}

}  // namespace ombrel_cli
