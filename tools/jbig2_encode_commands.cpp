// `ombrel encode jbig2`: a PBM file or raw rows (1 = white, as PDF stores
// them) to JBIG2 - an embedded stream through JBIG2Encode, a whole file
// (file header, sequential, end of file) through DJbig2Codec with --file, or
// an embedded stream through the streaming encoder JBIG2Encode2 with
// --streaming. --mode generic|crop|symbols picks the page coding mode.
// --mode symbols --pdf BASE IN1 [IN2 ...] codes several pages for PDF with
// one shared symbol dictionary: BASE.sym and BASE.0000, BASE.0001, ...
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
  // Symbol pages take the compact text region layout (JBIG2Encode mode bit 5).
  const uint32_t compact = mode == 2 ? 0x20 : 0;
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

  // The page's rows, read through a view: 1 = white for the stream
  // functions, 1 = black for the codec object (--file).
  RawInput raw;
  raw.bilevel = true;
  ImageDesc desc;
  int64_t offset = 0;
  const int status = ReadImageHeader(call, &desc, &offset, raw);
  if (status != kExitOk) return status;
  const uint32_t width = desc.width, height = desc.height;
  const auto view = BilevelRows(call, desc, offset, !file);
  DSIO* input = view.get();

  if (streaming) {
    const DSResult code = JBIG2Encode2(call.out, input, width, height, 0, mode);
    return code < 0 ? Fail(code) : ShortInput(call, *view);
  }
  if (!file) {
    const DSResult code =
        JBIG2Encode(call.out, input, width, height, 0, mode | (endOfPage ? 0x10 : 0) | compact);
    return code < 0 ? Fail(code) : ShortInput(call, *view);
  }

  // A whole file: the codec object takes the page whole, with 1 = black.
  const uint32_t rowBytes = (width + 7) / 8;
  const uint64_t size = uint64_t{rowBytes} * height;
  if (size > 0xFFFFFFFF) return Fail(ombrel::kImageTooLarge);
  std::vector<uint8_t> page(static_cast<size_t>(size));
  if (size && (DSFailed(input->Seek(DS_SEEK_SET, 0)) ||
               ReadSome(input, page.data(), static_cast<uint32_t>(size)) != static_cast<int64_t>(size))) {
    ReportError("cannot read " + call.inputName);
    return kExitFailure;
  }
  DJbig2Codec* codec = new DJbig2Codec;
  if (!codec) return Fail(DS_E_NO_MEMORY);
  codec->InitEncoder(mode << 4 | (endOfPage ? 0x100 : 0) | compact << 4);
  int32_t code = codec->AddPage(page.data(), width, height, static_cast<int32_t>(rowBytes));
  // Sequential organisation, file header, end-of-file segment.
  if (code >= 0) code = codec->Encode(call.out, 0x7000);
  delete codec;
  return code < 0 ? Fail(code) : kExitOk;
}

FilterRegistration jbig2Encode({"JBIG2Decode", "jbig2", nullptr, Jbig2EncodeCommand, {},
                                {"mode", "end-of-page!", "file!", "streaming!", "width", "height", "pdf"},
                                "JBIG2 files and embedded streams"});

}  // namespace

}  // namespace ombrel_cli
