// `ombrel encode jbig2`: a PBM file or raw rows (1 = white, as PDF stores
// them) to JBIG2 - an embedded stream through JBIG2Encode, a whole file
// (file header, sequential, end of file) through DJbig2Codec with --file, or
// an embedded stream through the streaming encoder JBIG2Encode2 with
// --streaming. --mode generic|crop|symbols picks the page coding mode.
//
// The decode side registers the same filter name from its own file; the
// registry joins the two entries.
#include <string>
#include <vector>

#include "cli.h"
#include "ombrel/jbig2.h"

namespace ombrel_cli {

namespace {

int Fail(int32_t code) { return ReportResult("JBIG2 encoding", code); }

// kExitOk, or a failure when the input ended before the last row.
int ShortInput(const Invocation& call, const SampleView& view) {
  if (!view.ShortRead()) return kExitOk;
  ReportError(call.inputName + " ended before the last row of the page");
  return kExitFailure;
}

int Jbig2EncodeCommand(Invocation& call) {
  const Options& options = call.options;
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
    const DSResult code = JBIG2Encode(call.out, input, width, height, 0, mode | (endOfPage ? 0x10 : 0));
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
  codec->InitEncoder(mode << 4 | (endOfPage ? 0x100 : 0));
  int32_t code = codec->AddPage(page.data(), width, height, static_cast<int32_t>(rowBytes));
  // Sequential organisation, file header, end-of-file segment.
  if (code >= 0) code = codec->Encode(call.out, 0x7000);
  delete codec;
  return code < 0 ? Fail(code) : kExitOk;
}

FilterRegistration jbig2Encode({"JBIG2Decode", "jbig2", nullptr, Jbig2EncodeCommand, {},
                                {"mode", "end-of-page!", "file!", "streaming!", "width", "height"},
                                "JBIG2 files and embedded streams"});

}  // namespace

}  // namespace ombrel_cli
