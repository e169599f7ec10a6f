// CCITT fax (CCITTFaxDecode) on the command line.
//
//   ombrel decode ccitt --k K --columns N [--rows N] [--eol] [--byte-align]
//                       [--no-eob] [--black-is-1] [--max-pixels N]
//                       [--format raw|pnm|png]
//   ombrel encode ccitt --k K [--eol] [--byte-align] [--no-eob]
//                       (a PBM file, or raw rows with --columns/--rows)
//
// Raw rows are packed one bit per pixel, each row padded to a whole byte,
// 1 bits white (black with --black-is-1 when decoding), as the filter gives
// them.
#include <memory>
#include <string>

#include "cli.h"
#include "ombrel/ccitt.h"

namespace {

using ombrel_cli::Invocation;

struct Parameters {
  int64_t k = 0;
  int64_t columns = 1728;
  int64_t rows = 0;
  bool eol = false;
  bool byteAlign = false;
  bool endOfBlock = true;
  bool blackIs1 = false;
  int64_t maxPixels = 0;  // 0: the library's ceiling
};

bool Parse(const ombrel_cli::Options& o, Parameters* p) {
  bool ok = true;
  p->k = o.GetInt("k", 0, &ok);
  p->columns = o.GetInt("columns", 1728, &ok);
  p->rows = o.GetInt("rows", 0, &ok);
  p->maxPixels = o.GetInt("max-pixels", 0, &ok);
  if (!ok) return false;
  if (o.Has("max-pixels") && p->maxPixels < 1) {
    ombrel_cli::ReportError("--max-pixels must be at least 1");
    return false;
  }
  p->eol = o.Has("eol");
  p->byteAlign = o.Has("byte-align");
  p->endOfBlock = !o.Has("no-eob");
  p->blackIs1 = o.Has("black-is-1");
  if (p->k < INT32_MIN || p->k > INT32_MAX || p->rows < 0 || p->rows > INT32_MAX) {
    ombrel_cli::ReportError("--k and --rows must be 32-bit numbers, --rows not negative");
    return false;
  }
  if (p->columns < 1 || p->columns > DSCCITTCodec::kMaxColumns) {
    ombrel_cli::ReportError("--columns must be between 1 and " + std::to_string(DSCCITTCodec::kMaxColumns));
    return false;
  }
  return true;
}

int Decode(Invocation& call) {
  Parameters p;
  if (!Parse(call.options, &p)) return ombrel_cli::kExitUsage;
  ombrel_cli::ImageFormat format;
  if (!ombrel_cli::ParseImageFormat(call.options, &format)) return ombrel_cli::kExitUsage;
  if (!ombrel_cli::SizeInput(call)) return ombrel_cli::kExitFailure;
  ombrel_cli::ImageDesc desc;
  desc.width = static_cast<uint32_t>(p.columns);
  desc.components = 1;
  desc.bitsPerComponent = 1;
  desc.whiteIsOne = !p.blackIs1;
  const uint32_t stride = (desc.width + 7) / 8;
  // Decoding runs to the end of the coded data; --rows keeps that many. Raw
  // rows stream out; a PNM or PNG header needs the row count first, so those
  // rows are spooled to a temporary file and written from there.
  const bool raw = format == ombrel_cli::ImageFormat::kRaw;
  std::unique_ptr<DFileStream> spool;
  if (!raw && !(spool = ombrel_cli::OpenTemporary())) return ombrel_cli::kExitFailure;
  desc.height = p.rows > 0 ? static_cast<uint32_t>(p.rows) : 0xFFFFFFFFu;
  ombrel_cli::ImageSink rawSink(call.out, ombrel_cli::ImageFormat::kRaw, desc);
  rawSink.Start();
  DSIO* target = raw ? static_cast<DSIO*>(&rawSink) : spool.get();
  if (p.maxPixels > 0) ombrel::SetCcittPixelCeiling(static_cast<uint64_t>(p.maxPixels));
  DSResult code = Decompress_CCITT(target, call.in, static_cast<int32_t>(p.k), p.eol, p.byteAlign,
                                   static_cast<int32_t>(p.columns), static_cast<int32_t>(p.rows),
                                   p.endOfBlock, p.blackIs1);
  if (code == ombrel::kImageTooLarge) {
    const std::string reason = "the image would pass " + std::to_string(ombrel::CcittPixelCeiling()) +
                               " pixels (is --columns right? --max-pixels raises the limit)";
    return ombrel_cli::ReportResult("CCITTFaxDecode", code, reason.c_str());
  }
  if (code < 0) return ombrel_cli::ReportResult("CCITTFaxDecode", code);
  const int64_t bytes = raw ? static_cast<int64_t>(rawSink.BytesIn()) : spool->GetDataSize();
  const uint64_t decodedRows = bytes > 0 ? static_cast<uint64_t>(bytes) / stride : 0;
  // A warning (damaged data, or fewer rows than --rows) still leaves the
  // rows that were decoded; the damage report says which.
  if (!raw) {
    desc.height = static_cast<uint32_t>(p.rows > 0 && static_cast<uint64_t>(p.rows) < decodedRows
                                            ? static_cast<uint64_t>(p.rows)
                                            : decodedRows);
    const int status = ombrel_cli::WriteImageFrom(call, desc, spool.get());
    if (status != ombrel_cli::kExitOk) return status;
  }
  return ombrel_cli::ReportResult("CCITTFaxDecode", code);
}

int Encode(Invocation& call) {
  Parameters p;
  if (!Parse(call.options, &p)) return ombrel_cli::kExitUsage;
  ombrel_cli::RawInput raw;
  raw.widthOption = "columns";
  raw.heightOption = "rows";
  raw.bilevel = true;
  ombrel_cli::ImageDesc desc;
  int64_t offset = 0;
  const int status = ombrel_cli::ReadImageHeader(call, &desc, &offset, raw);
  if (status != ombrel_cli::kExitOk) return status;
  // The encoder takes its rows, 1 = white, as they are read.
  const auto rows = ombrel_cli::BilevelRows(call, desc, offset, true);
  ombrel::EncodeParms parms;
  parms.k = static_cast<int32_t>(p.k);
  parms.endOfLine = p.eol;
  parms.encodedByteAlign = p.byteAlign;
  parms.endOfBlock = p.endOfBlock;
  parms.columns = static_cast<int32_t>(desc.width);
  parms.rows = static_cast<int32_t>(desc.height);
  // From the first row, as the stream function reads them.
  const int64_t start = rows->Seek(DS_SEEK_SET, 0);
  if (DSFailed(start)) return ombrel_cli::ReportResult("CCITT encoding", DSHighHalf(start));
  const int coded = ombrel_cli::EncodeThrough(call, rows.get(), ombrel::Filter::kCCITTFax, parms,
                                              "CCITT encoding");
  if (coded == ombrel_cli::kExitOk && rows->ShortRead()) {
    ombrel_cli::ReportError(call.inputName + " ended before the last row");
    return ombrel_cli::kExitFailure;
  }
  return coded;
}

ombrel_cli::FilterRegistration ccitt({"CCITTFaxDecode", "ccitt", Decode, Encode,
                                      {"k", "columns", "rows", "eol!", "byte-align!", "eob!",
                                       "no-eob!", "black-is-1!", "max-pixels", "format"},
                                      {"k", "columns", "rows", "eol!", "byte-align!", "eob!",
                                       "no-eob!"},
                                      "CCITT fax Group 3 and Group 4"});

}  // namespace
