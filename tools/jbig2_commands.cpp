// JBIG2 (JBIG2Decode) on the command line: decoding and `info`.
//
//   ombrel decode jbig2 [--globals FILE] [--page N] [--format raw|pnm|png] [IN [OUT]]
//   ombrel info jbig2 [--segments] IN
//
// A full JBIG2 file (it starts with the 8-byte file header) is decoded
// through DJbig2Codec, any page of it; data without the file header is an
// embedded PDF stream and goes through the JBIG2Decode stream function,
// which gives its first page. --globals names the global segments of an
// embedded stream (a PDF JBIG2Globals stream). Raw output is what
// JBIG2Decode writes: rows of (width + 7) / 8 bytes, 1 bits white.
//
// The encoder registers its own entry under the same name (entries merge).
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "cli.h"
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

// Says which segment the input ended inside; empty when none. Asked before
// decoding, which frees the data of some segments.
std::string Truncation(const DJbig2Codec& codec) {
  const DJBig2Context* context = codec.GetContext();
  for (size_t i = 0; i < context->segments.size(); ++i) {
    const DJBig2Segment& segment = *context->segments[i];
    if (segment.Complete()) continue;
    return "the data end inside segment " + std::to_string(segment.number) + " (" +
           std::to_string(segment.data.size()) + " of " + std::to_string(segment.dataLength) +
           " data bytes); it is decoded as far as its data go";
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

// Opens --globals (any readable path: a pipe is spooled, since the
// length is needed); null after reporting when it cannot be read.
std::unique_ptr<DSIO> OpenGlobals(const ombrel_cli::Options& options) {
  const std::string name = options.Get("globals");
  std::unique_ptr<DSIO> in = ombrel_cli::OpenInput(name);
  if (!in || !DSFailed(in->GetDataSize())) return in;
  Invocation pipe{options, in.get(), nullptr, -1, name};
  if (!ombrel_cli::SizeInput(pipe)) return nullptr;
  return std::move(pipe.spool);
}

// Raw rows (the default) leave as the stream function gives them. The
// option was checked by Decode.
bool RawRows(const ombrel_cli::Options& options) {
  ombrel_cli::ImageFormat format = ombrel_cli::ImageFormat::kRaw;
  return ombrel_cli::ParseImageFormat(options, &format) && format == ombrel_cli::ImageFormat::kRaw;
}

// A decoder over data that starts with a segment header (global segments).
bool LoadGlobals(DSIO* globals, DJbig2Codec* codec) {
  codec->InitDecoder(1, nullptr, nullptr, nullptr, 0);
  const DSResult code = Pump(codec, globals);
  if (code < 0) {
    ombrel_cli::ReportResult("reading the JBIG2 global segments", code == -1 ? ombrel::kCodecFailed : code);
    return false;
  }
  return true;
}

// A full JBIG2 file through the codec object.
int DecodeFile(Invocation& call, DSIO* globals, uint32_t pageNumber) {
  std::unique_ptr<DJbig2Codec> globalCodec;
  if (globals) {
    globalCodec.reset(new DJbig2Codec);
    if (!globalCodec) return ombrel_cli::ReportResult("JBIG2 decoding", ombrel::kNoMemory);
    if (!LoadGlobals(globals, globalCodec.get())) return ombrel_cli::kExitFailure;
  }
  std::unique_ptr<DJbig2Codec> codec(new DJbig2Codec);
  if (!codec) return ombrel_cli::ReportResult("JBIG2 decoding", ombrel::kNoMemory);
  codec->InitDecoder(0, globalCodec.get(), nullptr, nullptr, 0);
  const DSResult pumped = Pump(codec.get(), call.in);
  if (pumped == -1) {
    ombrel_cli::ReportError(call.inputName + " is not a JBIG2 file");
    return ombrel_cli::kExitFailure;
  }
  if (pumped < 0) return ombrel_cli::ReportResult("reading " + call.inputName, pumped);
  const std::string truncation = Truncation(*codec);
  codec->PreDecode();
  const uint32_t index = pageNumber - 1;
  uint32_t width = 0, height = 0, xResolution = 0, yResolution = 0;
  if (codec->GetPageInfo(index, width, height, xResolution, yResolution) != 0) {
    ombrel_cli::ReportError(call.inputName + " has no page " + std::to_string(pageNumber) + " (" +
                            std::to_string(codec->GetPagesCount()) + " pages)");
    return ombrel_cli::kExitFailure;
  }
  const std::string operation = "JBIG2 decoding of page " + std::to_string(pageNumber);
  if (height != 0xFFFFFFFF && uint64_t{width} * height > JBig2PixelCeiling())
    return ombrel_cli::ReportResult(operation, ombrel::kImageTooLarge);
  // A damaged segment leaves the page a warning; a failing last segment
  // fails it.
  const int32_t decoded = codec->DecodePage(index);
  if (decoded < 0) return ombrel_cli::ReportResult(operation, ombrel::kCodecFailed);
  DJBig2Page* page = codec->GetContext()->FindPage(pageNumber);
  if (!codec->GetPageData(index) || !page || !page->image) return ombrel_cli::ReportResult(operation, ombrel::kCodecFailed);
  DJBig2Image* image = page->image;
  // Raw rows leave with 1 = white, as the stream function gives them; PNM
  // and PNG rows are converted by the writer from the page's own polarity.
  const bool raw = RawRows(call.options);
  if (raw) image->Invert();
  ombrel_cli::ImageDesc desc;
  desc.width = image->width;
  desc.height = image->height;
  desc.components = 1;
  desc.bitsPerComponent = 1;
  desc.whiteIsOne = raw;
  desc.stride = image->stride;
  const int status = ombrel_cli::WriteImage(call, desc, image->bits);
  if (status != ombrel_cli::kExitOk) return status;
  int result = ombrel_cli::kExitOk;
  if (decoded == ombrel::kCodecWarning) result = ReportDamagedPage(operation);
  if (!truncation.empty()) {
    ombrel_cli::ReportError("warning: " + truncation);
    result = ombrel_cli::kExitWarning;
  }
  return result;
}

// An embedded stream through JBIG2Decode (whole buffer 0: packed rows).
// Raw rows go straight out; PNM and PNG need the page size first, which
// the function reports only when done, so those rows are spooled.
int DecodeEmbedded(Invocation& call, DSIO* globals) {
  if (!ombrel_cli::SizeInput(call)) return ombrel_cli::kExitFailure;
  const int64_t globalsLength = globals ? globals->GetDataSize() : 0;
  const bool raw = RawRows(call.options);
  std::unique_ptr<DFileStream> spool;
  if (!raw && !(spool = ombrel_cli::OpenTemporary())) return ombrel_cli::kExitFailure;
  uint32_t width = 0, height = 0;
  const DSResult code = JBIG2Decode(raw ? call.out : spool.get(), call.in, 0, call.inputSize,
                                    globals, 0, globalsLength, &width, &height, 0);
  if (code < 0) return ombrel_cli::ReportResult("JBIG2Decode", code);
  const auto finish = [code] {
    return code == ombrel::kCodecWarning ? ReportDamagedPage("JBIG2Decode")
                                         : ombrel_cli::ReportResult("JBIG2Decode", code);
  };
  if (raw) return finish();
  ombrel_cli::ImageDesc desc;
  desc.width = width;
  desc.height = height;
  desc.components = 1;
  desc.bitsPerComponent = 1;
  desc.whiteIsOne = true;
  if (static_cast<uint64_t>(spool->GetDataSize()) < uint64_t{(width + 7) / 8} * height)
    return ombrel_cli::ReportResult("JBIG2Decode", ombrel::kCodecFailed);
  const int status = ombrel_cli::WriteImageFrom(call, desc, spool.get());
  return status == ombrel_cli::kExitOk ? finish() : status;
}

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
  std::unique_ptr<DSIO> globals;
  if (call.options.Has("globals") && !(globals = OpenGlobals(call.options)))
    return ombrel_cli::kExitFailure;
  if (HasFileHeader(call.in)) return DecodeFile(call, globals.get(), static_cast<uint32_t>(page));
  if (page != 1) {
    ombrel_cli::ReportError("an embedded JBIG2 stream holds one page; --page " +
                            std::to_string(page) + " needs a JBIG2 file");
    return ombrel_cli::kExitFailure;
  }
  return DecodeEmbedded(call, globals.get());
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
