// `ombrel encode jbig2`: a PBM file or raw rows (1 = white, as PDF stores
// them) to JBIG2 through the library's Encoder - an embedded stream, a
// whole file (file header, sequential, end of file) with --file, or an
// embedded stream from the streaming region coder with --streaming.
// --mode generic|crop|symbols picks the page coding mode. --mode symbols
// --pdf BASE IN1 [IN2 ...] codes several pages for PDF with one shared
// symbol dictionary (one call, JBig2EncodePdfPages): BASE.sym and
// BASE.0000, BASE.0001, ...
//
// The decode side registers the same filter name from its own file; the
// registry joins the two entries.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cli.h"
#include "ombrel/jbig2.h"
#include "ombrel/jbig2_pdf.h"

namespace ombrel_cli {

namespace {

int Fail(int32_t code) { return ReportResult("JBIG2 encoding", code); }

// kExitOk, or a failure when the input ended before the last row.
int ShortInput(const Invocation& call, const SampleView& view) {
  if (!view.ShortRead()) return kExitOk;
  ReportError(call.inputName + " ended before the last row of the page");
  return kExitFailure;
}

// Reads one page (PBM or raw rows) whole into `image`, 1 = black.
int ReadPage(const std::string& name, const Options& options, DJBig2Image* image) {
  std::unique_ptr<DSIO> in = OpenInput(name);
  if (!in) return kExitFailure;
  const int64_t size = in->GetDataSize();
  Invocation call{options, in.get(), nullptr, DSFailed(size) ? -1 : size, name};
  RawInput raw;
  raw.bilevel = true;
  ImageDesc desc;
  int64_t offset = 0;
  int status = ReadImageHeader(call, &desc, &offset, raw);
  if (status != kExitOk) return status;
  if (!image->Create(desc.width, desc.height)) return Fail(ombrel::kImageTooLarge);
  const auto view = BilevelRows(call, desc, offset, false);
  const uint32_t rowBytes = (desc.width + 7) / 8;
  if (DSFailed(view->Seek(DS_SEEK_SET, 0))) {
    ReportError("cannot read " + name);
    return kExitFailure;
  }
  for (uint32_t y = 0; y < desc.height; ++y) {
    if (ReadSome(view.get(), image->Row(y), rowBytes) != rowBytes) {
      ReportError("cannot read " + name);
      return kExitFailure;
    }
  }
  return ShortInput(call, *view);
}

// Writes `bytes` as file `name` (replacing it only when all is written).
int WriteFile(const std::string& name, const DJBig2Bytes& bytes) {
  OutputFile out;
  if (!out.Open(name)) return kExitFailure;
  if (bytes.size()) out.stream()->Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
  return out.Finish(kExitOk);
}

// --pdf BASE IN1 [IN2 ...]: the pages with one shared symbol dictionary,
// BASE.sym the global segments (for /JBIG2Globals), BASE.0000, BASE.0001,
// ... each page's embedded stream.
int EncodePdfPages(const Options& options) {
  if (options.Get("mode", "generic") != "symbols") {
    ReportError("--pdf codes pages with a shared symbol dictionary: it needs --mode symbols");
    return kExitUsage;
  }
  if (options.Has("file") || options.Has("streaming") || options.Has("end-of-page")) {
    ReportError("--pdf writes embedded streams: --file, --streaming and --end-of-page do not apply");
    return kExitUsage;
  }
  const std::string base = options.Get("pdf");
  const std::vector<std::string>& inputs = options.positional;
  if (base.empty() || inputs.empty()) {
    ReportError("--pdf BASE needs the page files: --pdf BASE IN1 [IN2 ...]");
    return kExitUsage;
  }
  if (inputs.size() > 10000) {
    ReportError("--pdf names pages BASE.0000 to BASE.9999: at most 10000 pages");
    return kExitUsage;
  }
  std::vector<std::unique_ptr<DJBig2Image>> images;
  std::vector<const DJBig2Image*> pages;
  for (const std::string& name : inputs) {
    images.emplace_back(new DJBig2Image);
    const int status = ReadPage(name, options, images.back().get());
    if (status != kExitOk) return status;
    pages.push_back(images.back().get());
  }
  DJBig2Bytes globals;
  std::vector<DJBig2Bytes> streams(pages.size());
  const int32_t code = JBig2EncodePdfPages(pages.data(), pages.size(), &globals, streams.data());
  if (code < 0) return Fail(code);
  int status = WriteFile(base + ".sym", globals);
  for (size_t i = 0; i < streams.size() && status == kExitOk; ++i) {
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, ".%04zu", i);
    status = WriteFile(base + suffix, streams[i]);
  }
  return status;
}

int Jbig2EncodeCommand(Invocation& call) {
  const Options& options = call.options;
  if (options.Has("pdf")) return EncodePdfPages(options);
  bool ok = true;
  const uint32_t mode = static_cast<uint32_t>(
      options.GetChoice("mode", {{"generic", 0}, {"crop", 1}, {"symbols", 2}}, 0, &ok));
  if (!ok) return kExitUsage;
  const bool endOfPage = options.Has("end-of-page");
  const bool file = options.Has("file");
  const bool streaming = options.Has("streaming");
  if (streaming && (file || endOfPage)) {
    ReportError("--streaming writes an embedded stream without end of page: "
                "--file and --end-of-page do not apply");
    return kExitUsage;
  }
  if (streaming && mode == 2) {
    ReportError("--streaming codes generic regions: --mode symbols does not apply");
    return kExitUsage;
  }

  // The page's rows, 1 = white, through the library's Encoder (which keeps
  // the page and codes it at the end).
  RawInput raw;
  raw.bilevel = true;
  ImageDesc desc;
  int64_t offset = 0;
  const int status = ReadImageHeader(call, &desc, &offset, raw);
  if (status != kExitOk) return status;
  const auto view = BilevelRows(call, desc, offset, true);
  ombrel::EncodeParms parms;
  parms.width = desc.width;
  parms.height = desc.height;
  parms.jbig2Mode = mode;
  parms.jbig2EndOfPage = endOfPage;
  parms.jbig2File = file;
  parms.jbig2Streaming = streaming;
  // Symbol pages take the compact text region layout.
  parms.jbig2CompactSymbols = true;
  const int64_t start = view->Seek(DS_SEEK_SET, 0);
  if (DSFailed(start)) return Fail(DSHighHalf(start));
  const DSResult code = RunEncoder(call, view.get(), ombrel::Filter::kJBIG2, parms);
  if (code < 0 && view->ShortRead()) {
    // Rows that end early: what the coders said when they read them.
    if (!file) return Fail(ombrel::kCodecFailedF4);
    ReportError("cannot read " + call.inputName);
    return kExitFailure;
  }
  return code < 0 ? Fail(code) : ShortInput(call, *view);
}

FilterRegistration jbig2Encode({"JBIG2Decode", "jbig2", nullptr, Jbig2EncodeCommand, {},
                                {"mode", "end-of-page!", "file!", "streaming!", "width", "height", "pdf"},
                                "JBIG2 files and embedded streams"});

}  // namespace

}  // namespace ombrel_cli
