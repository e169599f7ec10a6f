// The predictors on a 24-megapixel RGB picture (6000 x 4000, 8-bit), PNG
// rows chosen per row (Predictor 15), against the peers users have:
//
//   - the whole decoding, Flate + Predictor 15: InflateBuffPredicted against
//     libqpdf (QPDF::processMemoryFile, then getStreamData at the
//     generalized level) and against the qpdf tool
//     (qpdf --show-object=3 --filtered-stream-data --decode-level=generalized);
//   - the predictor step alone, on the same inflated rows: our stage (as the
//     stream functions drive it, 16384-byte pieces in), our vector row loops
//     and their plain twin, against libpng unfiltering the same rows (a PNG
//     whose IDAT holds them as stored deflate blocks, CRC and Adler-32 checks
//     off, so what is left is libpng's unfiltering and its row copy;
//     libpng's own SSE2 filters where Debian builds them).
//
//   build/release/bench/predictor/predictor_bench
#include <benchmark/benchmark.h>
#include <png.h>
#include <zlib.h>

#define POINTERHOLDER_TRANSITION 4  // qpdf: std::shared_ptr throughout
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "ombrel/flate.h"
#include "ombrel/predictor.h"
#include "predictor/row_filters.h"
#include "ratio_reporter.h"

namespace {

constexpr uint32_t kWidth = 6000, kHeight = 4000, kColors = 3;
constexpr uint32_t kRow = kWidth * kColors;
constexpr size_t kRaw = size_t{kRow} * kHeight;

typedef std::vector<uint8_t> Bytes;

// Smooth shading, edges and sensor-like noise, so the heuristic picks
// among the filters row by row as it would for a photograph.
const Bytes& Picture() {
  static Bytes picture = [] {
    Bytes p(kRaw);
    std::mt19937 random(24);
    for (uint32_t y = 0; y < kHeight; ++y) {
      for (uint32_t x = 0; x < kWidth; ++x) {
        const double u = x / 500.0, v = y / 400.0;
        const int band = ((x / 700) + (y / 900)) % 3;
        for (uint32_t c = 0; c < kColors; ++c) {
          double value = 128 + 90 * std::sin(u + c) * std::cos(v * (1 + c * 0.3)) + band * 20;
          value += static_cast<int>(random() % 9) - 4;
          p[size_t{y} * kRow + x * kColors + c] =
              static_cast<uint8_t>(std::min(255.0, std::max(0.0, value)));
        }
      }
    }
    return p;
  }();
  return picture;
}

// Our Flate + Predictor 15 stream of the picture.
const Bytes& Stream() {
  static Bytes stream = [] {
    DSizedMemoryBlock in, out;
    in.Assign(Picture().data(), Picture().size());
    if (DeflateBuffPredicted(&out, &in, 6, static_cast<int32_t>(kRaw), 0, 15, kColors, 8, kWidth) !=
        0)
      std::abort();
    return Bytes(out.Data(), out.Data() + out.Size());
  }();
  return stream;
}

// The predicted rows (tag byte and samples), inflated.
const Bytes& Rows() {
  static Bytes rows = [] {
    Bytes r(size_t{kRow + 1} * kHeight);
    uLongf size = r.size();
    if (uncompress(r.data(), &size, Stream().data(), Stream().size()) != Z_OK || size != r.size())
      std::abort();
    return r;
  }();
  return rows;
}

std::string Pdf() {
  const Bytes& s = Stream();
  std::string head = "%PDF-1.4\n", body;
  std::vector<size_t> offsets;
  auto object = [&](const std::string& text) {
    offsets.push_back(head.size() + body.size());
    body += text;
  };
  object("1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n");
  object("2 0 obj\n<< /Type /Pages /Kids [] /Count 0 >>\nendobj\n");
  object("3 0 obj\n<< /Length " + std::to_string(s.size()) +
         " /Filter /FlateDecode /DecodeParms << /Predictor 15 /Colors 3 /BitsPerComponent 8 "
         "/Columns " +
         std::to_string(kWidth) + " >> >>\nstream\n" + std::string(s.begin(), s.end()) +
         "\nendstream\nendobj\n");
  std::string xref = "xref\n0 4\n0000000000 65535 f \n";
  for (size_t offset : offsets) {
    char line[32];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
    xref += line;
  }
  return head + body + xref + "trailer\n<< /Size 4 /Root 1 0 R >>\nstartxref\n" +
         std::to_string(head.size() + body.size()) + "\n%%EOF\n";
}

void Chunk(std::string* png, const char* type, const Bytes& data) {
  const uint32_t n = static_cast<uint32_t>(data.size());
  const unsigned char length[4] = {
      static_cast<unsigned char>(n >> 24), static_cast<unsigned char>(n >> 16),
      static_cast<unsigned char>(n >> 8), static_cast<unsigned char>(n)};
  png->append(reinterpret_cast<const char*>(length), 4);
  png->append(type, 4);
  png->append(data.begin(), data.end());
  uint32_t crc = crc32(0, reinterpret_cast<const Bytef*>(type), 4);
  if (n) crc = crc32(crc, data.data(), n);  // (zlib answers 0 for no buffer)
  const unsigned char c[4] = {
      static_cast<unsigned char>(crc >> 24), static_cast<unsigned char>(crc >> 16),
      static_cast<unsigned char>(crc >> 8), static_cast<unsigned char>(crc)};
  png->append(reinterpret_cast<const char*>(c), 4);
}

// A PNG of the same predicted rows, deflated at `level` (0: stored).
std::string Png(int level) {
  std::string png = "\x89PNG\r\n\x1a\n";
  Bytes header = {0, 0, 0, 0, 0, 0, 0, 0, 8, 2, 0, 0, 0};
  for (int i = 0; i < 4; ++i) {
    header[i] = static_cast<uint8_t>(kWidth >> (24 - 8 * i));
    header[4 + i] = static_cast<uint8_t>(kHeight >> (24 - 8 * i));
  }
  Chunk(&png, "IHDR", header);
  uLongf size = compressBound(Rows().size());
  Bytes idat(size);
  compress2(idat.data(), &size, Rows().data(), Rows().size(), level);
  idat.resize(size);
  Chunk(&png, "IDAT", idat);
  Chunk(&png, "IEND", Bytes());
  return png;
}

void CountBytes(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kRaw));
}

void BM_OursInflatePredicted(benchmark::State& state) {
  DSizedMemoryBlock in, out;
  in.Assign(Stream().data(), Stream().size());
  out.Create(0, static_cast<int32_t>(kRaw + 65536));
  for (auto _ : state) {
    out.Seek(DS_SEEK_SET, 0);
    if (InflateBuffPredicted(&out, &in, static_cast<int32_t>(Stream().size()), 0, 15, kColors, 8,
                             kWidth) != 0)
      state.SkipWithError("InflateBuffPredicted");
  }
  if (out.Size() != kRaw || std::memcmp(out.Data(), Picture().data(), kRaw) != 0)
    state.SkipWithError("wrong samples");
  CountBytes(state);
}

void BM_QpdfLibrary(benchmark::State& state) {
  const std::string pdf = Pdf();
  size_t got = 0;
  for (auto _ : state) {
    QPDF qpdf;
    qpdf.processMemoryFile("bench.pdf", pdf.data(), pdf.size());
    auto data = qpdf.getObjectByID(3, 0).getStreamData(qpdf_dl_generalized);
    got = data->getSize();
    benchmark::DoNotOptimize(data->getBuffer());
  }
  if (got != kRaw) state.SkipWithError("qpdf gave another size");
  CountBytes(state);
}

void BM_QpdfTool(benchmark::State& state) {
  char path[] = "/tmp/ombrel-predictor-bench-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) {
    state.SkipWithError("no temporary file");
    return;
  }
  const std::string pdf = Pdf();
  if (write(fd, pdf.data(), pdf.size()) != static_cast<ssize_t>(pdf.size()))
    state.SkipWithError("write");
  close(fd);
  const std::string command = std::string(
                                  "qpdf --show-object=3 --filtered-stream-data "
                                  "--decode-level=generalized ") +
                              path + " > /dev/null";
  for (auto _ : state)
    if (std::system(command.c_str()) != 0) state.SkipWithError("qpdf failed");
  unlink(path);
  CountBytes(state);
}

// The stage as the stream functions drive it: 16384-byte pieces in (the
// pump's output area), a 65536-byte area out.
void BM_OursPredictorStage(benchmark::State& state) {
  Bytes area(65536);
  for (auto _ : state) {
    DPredictor stage;
    stage.StartDecode(15, kColors, 8, kWidth);
    const Bytes& rows = Rows();
    for (size_t pos = 0; pos < rows.size(); pos += 16384) {
      stage.SetInBuffer(rows.data() + pos,
                        static_cast<uint32_t>(std::min<size_t>(16384, rows.size() - pos)));
      do stage.SetOutBuffer(area.data(), static_cast<uint32_t>(area.size()));
      while (stage.Run() == DPredictor::kOutputFull);
    }
    benchmark::DoNotOptimize(area.data());
  }
  CountBytes(state);
}

// The row loops alone over the rows, into one output picture.
void RowLoops(benchmark::State& state, const ombrel::predictor::UnfilterLoops& loops) {
  Bytes out(kRaw);
  const Bytes zeros(kRow, 0);
  for (auto _ : state) {
    const uint8_t* prev = zeros.data();
    for (uint32_t y = 0; y < kHeight; ++y) {
      const uint8_t* in = Rows().data() + size_t{y} * (kRow + 1);
      uint8_t* row = out.data() + size_t{y} * kRow;
      loops.loop[in[0] < 5 ? in[0] : 0](in + 1, prev, row, kRow, kColors);
      prev = row;
    }
    benchmark::DoNotOptimize(out.data());
  }
  if (out != Picture()) state.SkipWithError("wrong samples");
  CountBytes(state);
}

void BM_OursRowLoopsFast(benchmark::State& state) {
  RowLoops(state, ombrel::predictor::FastUnfilterLoops());
}
void BM_OursRowLoopsPlain(benchmark::State& state) {
  RowLoops(state, ombrel::predictor::PlainUnfilterLoops());
}

struct PngSource {
  const std::string* png;
  size_t pos;
};

void ReadFromMemory(png_structp png, png_bytep data, png_size_t length) {
  auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
  if (source->pos + length > source->png->size()) png_error(png, "short");
  std::memcpy(data, source->png->data() + source->pos, length);
  source->pos += length;
}

void LibpngDecode(benchmark::State& state, int level) {
  const std::string file = Png(level);
  Bytes out(kRaw);
  for (auto _ : state) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
      state.SkipWithError("libpng");
      png_destroy_read_struct(&png, &info, nullptr);
      break;
    }
    PngSource source{&file, 0};
    png_set_read_fn(png, &source, ReadFromMemory);
    if (level == 0) {
      png_set_crc_action(png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
      png_set_option(png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
    }
    png_read_info(png, info);
    for (uint32_t y = 0; y < kHeight; ++y)
      png_read_row(png, out.data() + size_t{y} * kRow, nullptr);
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
  }
  if (out != Picture()) state.SkipWithError("wrong samples");
  CountBytes(state);
}

void BM_LibpngUnfilterStored(benchmark::State& state) { LibpngDecode(state, 0); }
void BM_LibpngDecodeLevel6(benchmark::State& state) { LibpngDecode(state, 6); }

void BM_ZlibInflateOnly(benchmark::State& state) {
  Bytes out(Rows().size());
  for (auto _ : state) {
    uLongf size = out.size();
    if (uncompress(out.data(), &size, Stream().data(), Stream().size()) != Z_OK)
      state.SkipWithError("uncompress");
  }
  CountBytes(state);
}

}  // namespace

BENCHMARK(BM_OursInflatePredicted)->Unit(benchmark::kMillisecond)->MinTime(3)->UseRealTime();
BENCHMARK(BM_QpdfLibrary)->Unit(benchmark::kMillisecond)->MinTime(3)->UseRealTime();
BENCHMARK(BM_QpdfTool)->Unit(benchmark::kMillisecond)->MinTime(3)->UseRealTime();
BENCHMARK(BM_LibpngDecodeLevel6)->Unit(benchmark::kMillisecond)->MinTime(3)->UseRealTime();
BENCHMARK(BM_ZlibInflateOnly)->Unit(benchmark::kMillisecond)->MinTime(3)->UseRealTime();
BENCHMARK(BM_OursPredictorStage)->Unit(benchmark::kMillisecond)->MinTime(3)->UseRealTime();
BENCHMARK(BM_OursRowLoopsFast)->Unit(benchmark::kMillisecond)->MinTime(3)->UseRealTime();
BENCHMARK(BM_OursRowLoopsPlain)->Unit(benchmark::kMillisecond)->MinTime(3)->UseRealTime();
BENCHMARK(BM_LibpngUnfilterStored)->Unit(benchmark::kMillisecond)->MinTime(3)->UseRealTime();

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  std::printf("picture %ux%u RGB, Predictor 15 stream %zu bytes\n", kWidth, kHeight,
              Stream().size());
  ombrel_bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios(
      "peer", {{"decode / libqpdf", "BM_OursInflatePredicted", "BM_QpdfLibrary"},
               {"decode / qpdf tool", "BM_OursInflatePredicted", "BM_QpdfTool"},
               {"decode / libpng level 6", "BM_OursInflatePredicted", "BM_LibpngDecodeLevel6"},
               {"stage / libpng unfilter", "BM_OursPredictorStage", "BM_LibpngUnfilterStored"},
               {"fast loops / libpng", "BM_OursRowLoopsFast", "BM_LibpngUnfilterStored"},
               {"fast loops / plain twin", "BM_OursRowLoopsFast", "BM_OursRowLoopsPlain"}});
  benchmark::Shutdown();
  return 0;
}
