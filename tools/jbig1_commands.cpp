// `ombrel decode jbig1`: a JBIG1 bi-level image entity to bilevel rows
// (1 = black), through DJBIGDecoder. Only the first bit plane is written.
#include <cstdio>
#include <string>

#include "cli.h"
#include "ombrel/jbig1.h"

namespace {

using ombrel_cli::Invocation;

constexpr uint32_t kPiece = 65536;

int DecodeJbig1(Invocation& call) {
  // The decoder is resumable: the entity goes in in pieces as it is read.
  ombrel_cli::ToolBlock piece(kPiece);
  DJBIGDecoder* decoder = piece ? new DJBIGDecoder : nullptr;
  if (!decoder) {
    ombrel_cli::ReportError("jbig1: not enough memory");
    return ombrel_cli::kExitFailure;
  }
  int32_t result = DJBIGDecoder::kNeedMore;
  if (DSFailed(call.in->Seek(DS_SEEK_SET, 0))) {
    ombrel_cli::ReportError("jbig1: cannot read " + call.inputName);
    delete decoder;
    return ombrel_cli::kExitFailure;
  }
  for (;;) {
    const int64_t got = ombrel_cli::ReadSome(call.in, piece.data(), kPiece);
    if (got < 0) {
      ombrel_cli::ReportError("jbig1: cannot read " + call.inputName);
      delete decoder;
      return ombrel_cli::kExitFailure;
    }
    uint32_t used = 0;
    if (got) result = decoder->Decode_in(piece.data(), static_cast<uint32_t>(got), &used);
    // Bytes after a complete entity are not part of it.
    if (result != DJBIGDecoder::kNeedMore || got < kPiece) break;
  }
  // The data end here: a cut-short entity is damage (the decoder reports it).
  if (result == DJBIGDecoder::kNeedMore) result = decoder->EndOfData();
  int status = ombrel_cli::kExitOk;
  const uint8_t* plane = decoder->GetImage(0);
  if (result != DJBIGDecoder::kComplete) {
    // A cut-short entity still gives the rows decoded so far.
    bool partial = result == DJBIGDecoder::kNeedMore && plane;
    char code[16];
    snprintf(code, sizeof code, "0x%08X", static_cast<uint32_t>(result));
    std::string message = std::string("jbig1 decoding failed: ") + DJBIGDecoder::Describe(result) +
                          " (result " + code + ")";
    ombrel_cli::ReportError(message);
    status = partial ? ombrel_cli::kExitWarning : ombrel_cli::kExitFailure;
  }
  if (plane) {
    ombrel_cli::ImageDesc desc;
    desc.width = static_cast<uint32_t>(decoder->GetWidth());
    desc.height = static_cast<uint32_t>(decoder->GetHeight());
    desc.components = 1;
    desc.bitsPerComponent = 1;
    if (status != ombrel_cli::kExitFailure) {
      int written = ombrel_cli::WriteImage(call, desc, plane);
      if (written != ombrel_cli::kExitOk) status = written;
    }
  }
  delete decoder;
  return status;
}

ombrel_cli::FilterRegistration jbig1({"jbig1", "jbig1", DecodeJbig1, nullptr, {"format"}, {},
                                      "JBIG1 bi-level images (JBIG-KIT)"});

}  // namespace
