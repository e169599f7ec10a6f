// CCITT fax (CCITTFaxDecode) on the command line.
//
//   ombrel decode ccitt --k K --columns N [--rows N] [--eol] [--byte-align]
//                       [--no-eob] [--black-is-1] [--format raw|pnm|png]
//   ombrel encode ccitt --k K [--eol] [--byte-align] [--no-eob]
//                       (a PBM file, or raw rows with --columns/--rows)
//
// Raw rows are packed one bit per pixel, each row padded to a whole byte,
// 1 bits white (black with --black-is-1 when decoding), as the filter gives
// them.
#include <vector>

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
};

bool Parse(const ombrel_cli::Options& o, Parameters* p) {
  bool ok = true;
  p->k = o.GetInt("k", 0, &ok);
  p->columns = o.GetInt("columns", 1728, &ok);
  p->rows = o.GetInt("rows", 0, &ok);
  if (!ok) return false;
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

int Fail(const char* operation, DSResult code) {
  ombrel_cli::ReportFailure(operation, ombrel_cli::DescribeCode(code), code);
  return ombrel_cli::ExitStatusFor(code);
}

int Decode(Invocation& call) {
  Parameters p;
  if (!Parse(call.options, &p)) return ombrel_cli::kExitUsage;
  DSizedMemoryBlock rows;
  DSResult code = Decompress_CCITT(&rows, call.in, static_cast<int32_t>(p.k), p.eol, p.byteAlign,
                                   static_cast<int32_t>(p.columns), static_cast<int32_t>(p.rows),
                                   p.endOfBlock, p.blackIs1);
  if (code < 0) return Fail("CCITTFaxDecode", code);
  ombrel_cli::ImageDesc desc;
  desc.width = static_cast<uint32_t>(p.columns);
  desc.components = 1;
  desc.bitsPerComponent = 1;
  desc.whiteIsOne = !p.blackIs1;
  desc.stride = (desc.width + 7) / 8;
  uint64_t decodedRows = rows.Size() / desc.stride;
  // Decoding runs to the end of the coded data; --rows keeps that many.
  desc.height = static_cast<uint32_t>(p.rows > 0 && static_cast<uint64_t>(p.rows) < decodedRows
                                          ? static_cast<uint64_t>(p.rows)
                                          : decodedRows);
  if (p.rows > 0 && decodedRows < static_cast<uint64_t>(p.rows))
    ombrel_cli::ReportError("warning: the data hold " + std::to_string(decodedRows) + " of " +
                            std::to_string(p.rows) + " rows");
  return ombrel_cli::WriteImage(call, desc, rows.Data());
}

int Encode(Invocation& call) {
  Parameters p;
  if (!Parse(call.options, &p)) return ombrel_cli::kExitUsage;
  DSizedMemoryBlock rows;
  uint32_t columns = static_cast<uint32_t>(p.columns), height = static_cast<uint32_t>(p.rows);
  uint8_t magic[2] = {0, 0};
  if (call.inputSize >= 2 && !DSFailed(call.in->Seek(DS_SEEK_SET, 0))) call.in->Read(magic, 2);
  if (magic[0] == 'P' && magic[1] == '4') {
    ombrel_cli::ImageDesc desc;
    std::vector<uint8_t> pixels;
    int status = ombrel_cli::ReadImage(call, &desc, &pixels);
    if (status != ombrel_cli::kExitOk) return status;
    for (uint8_t& b : pixels) b = static_cast<uint8_t>(~b);  // PBM: 1 is black
    columns = desc.width;
    height = desc.height;
    if (rows.Assign(pixels.data(), pixels.size()) != 0) return Fail("CCITT encoding", DS_E_NO_MEMORY);
  } else {
    if (!call.options.Has("columns") || !call.options.Has("rows")) {
      ombrel_cli::ReportError("raw rows need --columns and --rows (or give a PBM file)");
      return ombrel_cli::kExitUsage;
    }
    uint64_t need = static_cast<uint64_t>((columns + 7) / 8) * height;
    if (static_cast<uint64_t>(call.inputSize) < need) {
      ombrel_cli::ReportError(call.inputName + " holds fewer bytes than " + std::to_string(height) +
                              " rows need");
      return ombrel_cli::kExitFailure;
    }
    std::vector<uint8_t> data(need);
    if (need && (DSFailed(call.in->Seek(DS_SEEK_SET, 0)) ||
                 DSFailed(call.in->Read(data.data(), static_cast<uint32_t>(need))))) {
      ombrel_cli::ReportError("cannot read " + call.inputName);
      return ombrel_cli::kExitFailure;
    }
    if (rows.Assign(data.data(), data.size()) != 0) return Fail("CCITT encoding", DS_E_NO_MEMORY);
  }
  DSResult code = Compress_CCITT(call.out, &rows, columns, height, static_cast<int32_t>(p.k), p.eol,
                                 p.byteAlign, p.endOfBlock);
  if (code < 0) return Fail("CCITT encoding", code);
  return ombrel_cli::kExitOk;
}

ombrel_cli::FilterRegistration ccitt({"CCITTFaxDecode", "ccitt", Decode, Encode,
                                      {"k", "columns", "rows", "eol!", "byte-align!", "eob!",
                                       "no-eob!", "black-is-1!", "format"},
                                      {"k", "columns", "rows", "eol!", "byte-align!", "eob!",
                                       "no-eob!"},
                                      "CCITT fax Group 3 and Group 4"});

}  // namespace
