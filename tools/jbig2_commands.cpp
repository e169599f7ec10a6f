// JBIG2 (JBIG2Decode) on the command line: decoding and `info`.
//
//   ombrel decode jbig2 [--globals FILE] [--page N] [--format raw|pnm|png] [IN [OUT]]
//   ombrel info jbig2 [--segments] IN
//
// Decoding goes through ombrel::Decode: a full JBIG2 file (it starts with
// the 8-byte file header) gives any page of it; data without the file header
// is an embedded PDF stream, which gives its one page. --globals names the
// global segments (a PDF JBIG2Globals stream). Raw output is what
// JBIG2Decode writes: rows of (width + 7) / 8 bytes, 1 bits white; PNM and
// PNG are made from those rows by the tool's image writer.
//
// The encoder registers its own entry under the same name (entries merge).
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cli.h"
#include "ombrel/decode.h"
#include "ombrel/jbig2.h"

namespace {

using ombrel_cli::Invocation;

const uint8_t kFileHeader[8] = {0x97, 0x4A, 0x42, 0x32, 0x0D, 0x0A, 0x1A, 0x0A};
constexpr uint32_t kPiece = 65536;  // bytes handed to PumpData at a time

// Whether the stream starts with the JBIG2 file header.
bool HasFileHeader(DSIO* in) {
  uint8_t head[8];
  if (DSFailed(in->Seek(DS_SEEK_SET, 0))) return false;
  return ombrel_cli::ReadSome(in, head, sizeof head) == sizeof head &&
         std::memcmp(head, kFileHeader, sizeof head) == 0;
}

// Feeds the whole stream to the decoder in pieces. 0, the stream's failure,
// or -1 when the decoder refuses the data (not a JBIG2 file header).
DSResult Pump(DJbig2Codec* codec, DSIO* in) {
  ombrel_cli::ToolBlock piece(kPiece);
  if (!piece) return DS_E_NO_MEMORY;
  const int64_t seek = in->Seek(DS_SEEK_SET, 0);
  if (DSFailed(seek)) return DSHighHalf(seek);
  for (;;) {
    const int64_t got = ombrel_cli::ReadSome(in, piece.data(), kPiece);
    if (got < 0) return static_cast<DSResult>(got);
    if (got) {
      const int32_t pumped = codec->PumpData(piece.data(), static_cast<uint32_t>(got));
      if (pumped < 0) return -1;
      if (pumped == 1) return 0;  // end of file reached; later bytes are garbage
    }
    if (got < kPiece) return 0;
  }
}

// Says that the data end inside a segment, and how far.
std::string CutSegment(uint32_t number, uint64_t have, uint64_t length) {
  return "the data end inside segment " + std::to_string(number) + " (" + std::to_string(have) +
         " of " + std::to_string(length) + " data bytes); it is decoded as far as its data go";
}

// Says which segment the input ended inside; empty when none. Asked before
// decoding, which frees the data of some segments.
std::string Truncation(const DJbig2Codec& codec) {
  const DJBig2Context* context = codec.GetContext();
  for (size_t i = 0; i < context->segments.size(); ++i) {
    const DJBig2Segment& segment = *context->segments[i];
    if (!segment.Complete()) return CutSegment(segment.number, segment.data.size(), segment.dataLength);
  }
  return std::string();
}

// A page decoded with damaged segments: says how many and the first
// reason, from the damage records. Exit status 3.
int ReportDamagedPage(const std::string& operation) {
  const ombrel_cli::LostSegments lost = ombrel_cli::CountedLostSegments();
  if (lost.count == 0) return ombrel_cli::ReportResult(operation, ombrel::kCodecWarning);
  ombrel_cli::ReportError("warning: " + operation + ": " + std::to_string(lost.count) +
                          (lost.count == 1 ? " segment" : " segments") +
                          " damaged or failed (first: " + lost.firstReason + ")");
  return ombrel_cli::kExitWarning;
}

// Reads --globals whole (any readable path); false after reporting.
bool ReadGlobals(const ombrel_cli::Options& options, std::vector<uint8_t>* globals) {
  const std::string name = options.Get("globals");
  std::unique_ptr<DSIO> in = ombrel_cli::OpenInput(name);
  return in && ombrel_cli::ReadWhole(in.get(), name, globals);
}

// Raw rows (the default) leave as the stream function gives them. The
// option was checked by Decode.
bool RawRows(const ombrel_cli::Options& options) {
  ombrel_cli::ImageFormat format = ombrel_cli::ImageFormat::kRaw;
  return ombrel_cli::ParseImageFormat(options, &format) && format == ombrel_cli::ImageFormat::kRaw;
}

// What a whole file's decoding met, in the tool's words.
int FinishFile(Invocation& call, DSResult code, const ombrel::DecodeDetail& detail,
               ombrel_cli::DecodedImage& image, uint32_t pageNumber) {
  if (detail.jbig2GlobalsRefused)
    return ombrel_cli::ReportResult("reading the JBIG2 global segments", ombrel::kCodecFailed);
  if (detail.jbig2DataRefused) {
    ombrel_cli::ReportError(call.inputName + " is not a JBIG2 file");
    return ombrel_cli::kExitFailure;
  }
  if (code == ombrel::kNoSuchPage) {
    ombrel_cli::ReportError(call.inputName + " has no page " + std::to_string(pageNumber) + " (" +
                            std::to_string(detail.jbig2Pages) + " pages)");
    return ombrel_cli::kExitFailure;
  }
  const std::string operation = "JBIG2 decoding of page " + std::to_string(pageNumber);
  if (code < 0) return ombrel_cli::ReportResult(operation, code);
  if (!image.Finish()) return ombrel_cli::kExitFailure;
  int result = ombrel_cli::kExitOk;
  if (detail.jbig2PageResult == ombrel::kCodecWarning) result = ReportDamagedPage(operation);
  if (detail.jbig2Cut) {
    ombrel_cli::ReportError("warning: " + CutSegment(detail.jbig2CutSegment, detail.jbig2CutHave,
                                                     detail.jbig2CutLength));
    result = ombrel_cli::kExitWarning;
  }
  return result;
}

// An embedded stream: JBIG2Decode's own result, in the tool's words.
int FinishEmbedded(Invocation& call, DSResult code, const ombrel::DecodeInfo& info,
                   ombrel_cli::DecodedImage& image) {
  // Rows the output refused are not the data's fault: the output says why.
  if (image.WriteFailed()) return ombrel_cli::kExitFailure;
  if (code < 0) return ombrel_cli::ReportResult("JBIG2Decode", code);
  if (!RawRows(call.options) && image.RowsDone() < info.height)
    return ombrel_cli::ReportResult("JBIG2Decode", ombrel::kCodecFailed);
  if (!image.Finish()) return ombrel_cli::kExitFailure;
  return code == ombrel::kCodecWarning ? ReportDamagedPage("JBIG2Decode")
                                       : ombrel_cli::ReportResult("JBIG2Decode", code);
}

// Through the library's one decoding call: a whole file or an embedded
// stream, told apart by the file header, the rows 1 = white.
int Decode(Invocation& call) {
  bool ok = true;
  const int64_t page = call.options.GetInt("page", 1, &ok);
  if (!ok) return ombrel_cli::kExitUsage;
  if (page < 1 || page > 0xFFFFFFFFLL) {
    ombrel_cli::ReportError("--page must be a page number from 1");
    return ombrel_cli::kExitUsage;
  }
  ombrel_cli::ImageFormat format;
  if (!ombrel_cli::ParseImageFormat(call.options, &format)) return ombrel_cli::kExitUsage;
  ombrel::DecodeParms parms;
  parms.page = static_cast<uint32_t>(page);
  std::vector<uint8_t> globals;
  if (call.options.Has("globals")) {
    if (!ReadGlobals(call.options, &globals)) return ombrel_cli::kExitFailure;
    // An empty globals file still names global segments (none).
    static const uint8_t kNone = 0;
    parms.jbig2Globals = globals.empty() ? &kNone : globals.data();
    parms.jbig2GlobalsSize = globals.size();
  }
  std::vector<uint8_t> input;
  if (!ombrel_cli::ReadWhole(call.in, call.inputName, &input)) return ombrel_cli::kExitFailure;
  if (page != 1 && !ombrel::IsJbig2File(input.data(), input.size())) {
    ombrel_cli::ReportError("an embedded JBIG2 stream holds one page; --page " +
                            std::to_string(page) + " needs a JBIG2 file");
    return ombrel_cli::kExitFailure;
  }
  ombrel_cli::DecodedImage image(call.out, format);
  ombrel::DecodeInfo info;
  ombrel::DecodeDetail detail;
  const DSResult code = ombrel::Decode(ombrel::Filter::kJBIG2, parms, ombrel::DecodeChoices(),
                                       input.data(), input.size(), &image, &info, &detail);
  if (image.StartFailed()) return ombrel_cli::kExitFailure;
  if (detail.jbig2File) return FinishFile(call, code, detail, image, parms.page);
  return FinishEmbedded(call, detail.codecResult, info, image);
}

const char* TypeName(uint8_t type) {
  switch (type) {
    case kJBig2SymbolDictionary: return "symbol dictionary";
    case kJBig2IntermediateTextRegion: return "text region (intermediate)";
    case kJBig2ImmediateTextRegion: return "text region (immediate)";
    case kJBig2ImmediateLosslessTextRegion: return "text region (immediate lossless)";
    case kJBig2PatternDictionary: return "pattern dictionary";
    case kJBig2IntermediateHalftoneRegion: return "halftone region (intermediate)";
    case kJBig2ImmediateHalftoneRegion: return "halftone region (immediate)";
    case kJBig2ImmediateLosslessHalftoneRegion: return "halftone region (immediate lossless)";
    case kJBig2IntermediateGenericRegion: return "generic region (intermediate)";
    case kJBig2ImmediateGenericRegion: return "generic region (immediate)";
    case kJBig2ImmediateLosslessGenericRegion: return "generic region (immediate lossless)";
    case kJBig2IntermediateRefinementRegion: return "refinement region (intermediate)";
    case kJBig2ImmediateRefinementRegion: return "refinement region (immediate)";
    case kJBig2ImmediateLosslessRefinementRegion: return "refinement region (immediate lossless)";
    case kJBig2PageInformation: return "page information";
    case kJBig2EndOfPage: return "end of page";
    case kJBig2EndOfStripe: return "end of stripe";
    case kJBig2EndOfFile: return "end of file";
    case kJBig2Profiles: return "profiles";
    case kJBig2Tables: return "tables";
    case kJBig2Extension: return "extension";
    default: return nullptr;
  }
}

// Pixels per metre as dots per inch, rounded; 0 stays "unknown".
std::string Resolution(uint32_t x, uint32_t y) {
  if (!x && !y) return "resolution unknown";
  auto dpi = [](uint32_t ppm) { return std::to_string((uint64_t{ppm} * 254 + 5000) / 10000); };
  return std::to_string(x) + " x " + std::to_string(y) + " pixels per metre (" + dpi(x) + " x " +
         dpi(y) + " dpi)";
}

int Info(DSIO* in, const ombrel_cli::Options& options) {
  const bool file = HasFileHeader(in);
  std::unique_ptr<DJbig2Codec> codec(new DJbig2Codec);
  if (!codec) return ombrel_cli::ReportResult("JBIG2 info", ombrel::kNoMemory);
  codec->InitDecoder(file ? 0 : 1, nullptr, nullptr, nullptr, 0);
  const DSResult pumped = Pump(codec.get(), in);
  if (pumped < 0) return ombrel_cli::ReportResult("reading the JBIG2 data", pumped == -1 ? ombrel::kCodecFailed : pumped);
  const std::string truncation = Truncation(*codec);
  codec->PreDecode();
  const DJBig2Context* context = codec->GetContext();
  const char* organisation = !file                              ? "embedded stream"
                             : (context->fileHeaderFlags & 1) ? "sequential file"
                                                              : "random-access file";
  printf("organisation: %s\n", organisation);
  printf("segments: %zu\n", context->segments.size());
  printf("pages: %zu\n", context->pages.size());
  for (size_t i = 0; i < context->pages.size(); ++i) {
    const DJBig2Page* page = context->pages[i];
    std::string height = page->height == 0xFFFFFFFF ? std::string("unknown height")
                                                    : std::to_string(page->height);
    printf("page %u: %u x %s%s, %s\n", page->number, page->width, height.c_str(),
           page->striped ? " (striped)" : "", Resolution(page->xResolution, page->yResolution).c_str());
  }
  if (options.Has("segments")) {
    for (size_t i = 0; i < context->segments.size(); ++i) {
      const DJBig2Segment* segment = context->segments[i];
      const char* name = TypeName(segment->type);
      std::string type = name ? name : "type " + std::to_string(segment->type) + " (unknown)";
      std::string referred;
      for (size_t r = 0; r < segment->referred.size(); ++r)
        referred += (r ? " " : "") + std::to_string(segment->referred[r]);
      std::string length = segment->dataLength == 0xFFFFFFFF
                               ? std::string("unknown length")
                               : std::to_string(segment->dataLength) + " bytes";
      printf("segment %u: %s, page %u, refers to %s, %s\n", segment->number, type.c_str(),
             segment->pageAssociation, referred.empty() ? "none" : referred.c_str(), length.c_str());
    }
  }
  if (!truncation.empty()) printf("incomplete: %s\n", truncation.c_str());
  return ombrel_cli::kExitOk;
}

ombrel_cli::FilterRegistration jbig2({"JBIG2Decode", "jbig2", Decode, nullptr,
                                      {"globals", "page", "format"}, {},
                                      "JBIG2 files and embedded streams"});
ombrel_cli::InfoRegistration jbig2Info({"jbig2", Info, "JBIG2 organisation, pages (and --segments)"},
                                       {"segments!"});

}  // namespace
