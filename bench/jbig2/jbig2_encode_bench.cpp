// JBIG2 lossless generic-region encoding of the two 300-dpi A4 fixture pages
// (text and dithered): JBIG2Encode (the codec object), JBIG2Encode2 (the
// streaming encoder) and the bare generic region coder; and JBIG2Encode's
// symbol mode, in the plain layout and in the compact one (mode bit 5), on
// these pages and on a simulated noisy scan of the text page
// (tests/fixtures/jbig2/noisy-scan.py: glyphs seldom repeat). After
// the runs the generic sizes are printed next to an independent encoder's
// files of the same pages (template 0, nominal AT pixels: the sizes should
// be about the same), and the symbol sizes next to each other. Last, four
// different generated text pages (tests/fixtures/jbig2/text-pages.py) as
// PDF pages with a shared dictionary (JBig2EncodePdfPages) against each
// coded alone.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "jbig2/coding/mq_encoder.h"
#include "jbig2/encode/generic_procedure.h"
#include "morvane/morvane.h"
#include "ombrel/jbig2.h"
#include "ombrel/jbig2_pdf.h"

namespace {

typedef std::vector<uint8_t> Bytes;

struct Page {
  const char* name;
  size_t referenceSize;  // the independent encoder's file; 0 when there is none
  bool noisy;            // the fixture page with its edges disturbed
  uint32_t width = 0, height = 0;
  Bytes whiteIsOne;      // (width + 7) / 8 bytes a row, 1 = white
  bool loaded = false;
};

Page g_pages[] = {{"text-page.png", 51408, false, 0, 0, {}, false},
                  {"dithered-page.png", 340017, false, 0, 0, {}, false},
                  {"text-page.png", 0, true, 0, 0, {}, false}};
constexpr int kPages = sizeof g_pages / sizeof g_pages[0];
const char* const kPageNames[kPages] = {"text page", "dithered page", "noisy text page"};

std::string FixturesDir() {
  const char* env = std::getenv("OMBREL_FIXTURES");
  return env && *env ? env : OMBREL_BENCH_FIXTURES;
}

// The PNG through Pillow as PBM rows (1 = black), inverted to PDF's 1 = white.
bool Load(Page& page) {
  if (page.loaded) return true;
  const std::string path = FixturesDir() + "/jbig2/" + page.name;
  const std::string command =
      page.noisy ? "/usr/bin/python3 '" + FixturesDir() + "/jbig2/noisy-scan.py' '" + path + "' -"
                 : "/usr/bin/python3 -c \"import sys; from PIL import Image; "
                   "Image.open(sys.argv[1]).convert('1').save(sys.stdout.buffer, 'PPM')\" '" +
                       path + "'";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return false;
  Bytes pbm;
  uint8_t buffer[65536];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) pbm.insert(pbm.end(), buffer, buffer + n);
  if (pclose(pipe) != 0) return false;
  unsigned width = 0, height = 0;
  int used = 0;
  if (std::sscanf(reinterpret_cast<const char*>(pbm.data()), "P4 %u %u%n", &width, &height, &used) != 2)
    return false;
  const size_t rows = size_t{(width + 7) / 8} * height;
  if (pbm.size() < size_t(used) + 1 + rows) return false;
  page.width = width;
  page.height = height;
  page.whiteIsOne.assign(pbm.begin() + used + 1, pbm.begin() + used + 1 + rows);
  for (uint8_t& byte : page.whiteIsOne) byte = uint8_t(~byte);
  page.loaded = true;
  return true;
}

size_t g_sizes[kPages][2];   // [page][JBIG2Encode, JBIG2Encode2], generic
size_t g_symbols[kPages][2]; // [page][plain, compact]

// `mode`: JBIG2Encode's page coding mode (0 generic, 2 symbols, 0x22 compact
// symbols); the streaming encoder codes generic regions only here.
void Encode(benchmark::State& state, int pageIndex, bool streaming, uint32_t mode) {
  Page& page = g_pages[pageIndex];
  if (!Load(page)) {
    state.SkipWithError("fixture page or Pillow missing");
    return;
  }
  DSizedMemoryBlock in;
  in.Assign(page.whiteIsOne.data(), page.whiteIsOne.size());
  size_t size = 0;
  for (auto _ : state) {
    DSizedMemoryBlock out;
    const DSResult result = streaming ? JBIG2Encode2(&out, &in, page.width, page.height, 0, 0)
                                      : JBIG2Encode(&out, &in, page.width, page.height, 0, mode);
    if (result != 0) {
      state.SkipWithError("encoding failed");
      return;
    }
    size = out.Size();
  }
  if (mode == 0) g_sizes[pageIndex][streaming] = size;
  if ((mode & 0xF) == 2) g_symbols[pageIndex][(mode & 0x20) != 0] = size;
  state.counters["bytes"] = double(size);
  state.SetItemsProcessed(state.iterations() * int64_t{page.width} * page.height);
}

// The generic region coder alone over a page image.
void CodeRegion(benchmark::State& state, int pageIndex) {
  Page& page = g_pages[pageIndex];
  if (!Load(page)) {
    state.SkipWithError("fixture page or Pillow missing");
    return;
  }
  DJBig2Image image;
  image.Create(page.width, page.height);
  const uint32_t rowBytes = (page.width + 7) / 8;
  for (uint32_t y = 0; y < page.height; ++y)
    for (uint32_t i = 0; i < rowBytes; ++i)
      image.Row(y)[i] = uint8_t(~page.whiteIsOne[size_t{y} * rowBytes + i]);
  std::vector<uint8_t> contexts(65536);
  ombrel::jbig2::GenericEncodeParams params;
  for (auto _ : state) {
    std::fill(contexts.begin(), contexts.end(), 0);
    DJBig2Bytes out;
    ombrel::jbig2::MQEncoder encoder;
    encoder.Init(&out);
    ombrel::jbig2::EncodeGeneric(params, image, encoder, contexts.data());
    encoder.Flush();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * int64_t{page.width} * page.height);
}

// The four generated pages, 1 = black.
struct FourPages {
  std::vector<std::unique_ptr<DJBig2Image>> images;
  bool tried = false;
};
FourPages g_four;
size_t g_fourShared = 0, g_fourAlone = 0;

bool LoadFourPages() {
  if (g_four.tried) return g_four.images.size() == 4;
  g_four.tried = true;
  char dir[] = "/tmp/ombrel-pages-XXXXXX";
  if (!mkdtemp(dir)) return false;
  const std::string command = "/usr/bin/python3 '" + FixturesDir() + "/jbig2/text-pages.py' " + dir;
  const bool made = std::system(command.c_str()) == 0;
  for (int i = 0; made && i < 4; ++i) {
    const std::string path = std::string(dir) + "/page" + std::to_string(i) + ".pbm";
    FILE* f = std::fopen(path.c_str(), "rb");
    unsigned width = 0, height = 0;
    if (!f || std::fscanf(f, "P4 %u %u", &width, &height) != 2 || std::fgetc(f) == EOF) {
      if (f) std::fclose(f);
      break;
    }
    std::unique_ptr<DJBig2Image> image(new DJBig2Image);
    bool ok = image->Create(width, height);
    for (uint32_t y = 0; ok && y < height; ++y)
      ok = std::fread(image->Row(y), 1, (width + 7) / 8, f) == (width + 7) / 8;
    std::fclose(f);
    std::remove(path.c_str());
    if (!ok) break;
    g_four.images.push_back(std::move(image));
  }
  rmdir(dir);
  return g_four.images.size() == 4;
}

void PdfPages(benchmark::State& state) {
  if (!LoadFourPages()) {
    state.SkipWithError("text-pages.py, Pillow or its font missing");
    return;
  }
  const DJBig2Image* pages[4];
  for (int i = 0; i < 4; ++i) pages[i] = g_four.images[i].get();
  for (auto _ : state) {
    DJBig2Bytes globals, streams[4];
    if (JBig2EncodePdfPages(pages, 4, &globals, streams) != 0) {
      state.SkipWithError("encoding failed");
      return;
    }
    g_fourShared = globals.size();
    for (const DJBig2Bytes& stream : streams) g_fourShared += stream.size();
  }
  state.counters["bytes"] = double(g_fourShared);
}

// The same pages one by one, each as JBIG2Encode's compact symbol stream.
void PdfPagesAlone(benchmark::State& state) {
  if (!LoadFourPages()) {
    state.SkipWithError("text-pages.py, Pillow or its font missing");
    return;
  }
  std::vector<Bytes> whiteIsOne;
  for (const auto& image : g_four.images) {
    const uint32_t rowBytes = (image->width + 7) / 8;
    Bytes rows(size_t{rowBytes} * image->height);
    for (uint32_t y = 0; y < image->height; ++y)
      for (uint32_t i = 0; i < rowBytes; ++i) rows[size_t{y} * rowBytes + i] = uint8_t(~image->Row(y)[i]);
    whiteIsOne.push_back(std::move(rows));
  }
  for (auto _ : state) {
    g_fourAlone = 0;
    for (size_t i = 0; i < 4; ++i) {
      DSizedMemoryBlock in, out;
      in.Assign(whiteIsOne[i].data(), whiteIsOne[i].size());
      if (JBIG2Encode(&out, &in, g_four.images[i]->width, g_four.images[i]->height, 0, 0x22) != 0) {
        state.SkipWithError("encoding failed");
        return;
      }
      g_fourAlone += out.Size();
    }
  }
  state.counters["bytes"] = double(g_fourAlone);
}

BENCHMARK_CAPTURE(Encode, text_JBIG2Encode, 0, false, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Encode, text_JBIG2Encode2, 0, true, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Encode, dithered_JBIG2Encode, 1, false, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Encode, dithered_JBIG2Encode2, 1, true, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Encode, text_symbols_JBIG2Encode, 0, false, 2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Encode, dithered_symbols_JBIG2Encode, 1, false, 2)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Encode, noisy_JBIG2Encode, 2, false, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Encode, noisy_symbols_JBIG2Encode, 2, false, 2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Encode, text_compact_JBIG2Encode, 0, false, 0x22)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Encode, dithered_compact_JBIG2Encode, 1, false, 0x22)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Encode, noisy_compact_JBIG2Encode, 2, false, 0x22)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(PdfPages)->Unit(benchmark::kMillisecond);
BENCHMARK(PdfPagesAlone)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(CodeRegion, text, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(CodeRegion, dithered, 1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Our embedded stream plus the 13-byte file header against the other
  // encoder's file (which also carries end-of-page and end-of-file segments).
  for (int i = 0; i < kPages; ++i) {
    if (!g_pages[i].loaded || !g_sizes[i][0] || !g_pages[i].referenceSize) continue;
    const size_t ours = g_sizes[i][0] + 13;
    std::printf("%-18s ours %zu bytes (streaming %zu), independent encoder %zu bytes, ratio %.4f\n",
                g_pages[i].name, ours, g_sizes[i][1] + 13, g_pages[i].referenceSize,
                double(ours) / double(g_pages[i].referenceSize));
  }
  // Symbol modes against the generic region of the same page (embedded
  // streams; the independent encoder's symbol file of the text page is
  // 5,365 bytes with its 13-byte header and end segments).
  for (int i = 0; i < kPages; ++i) {
    if (!g_symbols[i][0] && !g_symbols[i][1]) continue;
    std::printf("%-18s symbols %zu bytes, compact %zu bytes, generic %zu bytes\n", kPageNames[i],
                g_symbols[i][0], g_symbols[i][1], g_sizes[i][0]);
  }
  if (g_fourShared && g_fourAlone)
    std::printf("four text pages     shared dictionary %zu bytes, each alone %zu bytes, ratio %.4f\n",
                g_fourShared, g_fourAlone, double(g_fourShared) / double(g_fourAlone));
  return 0;
}
