// CCITT fax speed next to libtiff on the same data: a 300-dpi A4 text page
// and a dithered page, G4 and G3 two-dimensional, decoding (of libtiff's
// coded data) and encoding. The ratios libtiff time / our time are printed
// after the runs (above 1 means we are faster); with --benchmark_repetitions
// they are ratios of the medians.
#include <benchmark/benchmark.h>
#include <tiffio.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "ombrel/ccitt.h"

namespace {

typedef std::vector<uint8_t> Bytes;

// K of the two-dimensional T.4 coding on both sides: at most K - 1
// two-dimensional rows after each one-dimensional row, as libtiff codes
// pages of more than 150 dpi (the pages are 300 dpi, and say so).
constexpr int32_t kG3K = 4;

struct Page {
  uint32_t width = 2480, height = 3508;
  Bytes pbmRows;     // 1 = black (libtiff's input, min-is-white)
  Bytes whiteIsOne;  // our encoder's input
};

// The text page: pbmtext when netpbm is there, else boxes of "glyphs".
Page TextPage() {
  Page p;
  uint32_t stride = (p.width + 7) / 8;
  p.pbmRows.assign(static_cast<size_t>(stride) * p.height, 0);
  std::string cmd =
      "python3 -c \"import random\nrandom.seed(3)\nw='the quick brown fox jumps over a lazy dog fax page'.split()\n"
      "for i in range(150): print(' '.join(random.choice(w) for _ in range(random.randint(8,40))))\" | "
      "pbmtext -builtin bdf 2>/dev/null | pnmenlarge 2 | pnmpad -white -right 2480 -bottom 3508 | "
      "pamcut -left 0 -top 0 -width 2480 -height 3508 2>/dev/null";
  FILE* f = popen(cmd.c_str(), "r");
  Bytes file;
  if (f) {
    uint8_t buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) file.insert(file.end(), buf, buf + n);
    pclose(f);
  }
  size_t header = std::string("P4\n2480 3508\n").size();
  if (file.size() == header + p.pbmRows.size()) {
    std::memcpy(p.pbmRows.data(), file.data() + header, p.pbmRows.size());
  } else {
    std::fprintf(stderr, "netpbm missing: using a synthetic text page\n");
    for (uint32_t y = 200; y + 40 < p.height; y += 50)
      for (uint32_t x = 150; x + 30 < p.width - 150; x += 28)
        for (uint32_t yy = y; yy < y + 30; ++yy)
          for (uint32_t xx = x; xx < x + 18; ++xx)
            if (((xx * 7 + yy * 3 + x) % 11) < 4) p.pbmRows[yy * stride + xx / 8] |= 0x80 >> (xx % 8);
  }
  p.whiteIsOne = p.pbmRows;
  for (uint8_t& b : p.whiteIsOne) b = static_cast<uint8_t>(~b);
  return p;
}

Page DitheredPage() {
  static const int kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
  Page p;
  uint32_t stride = (p.width + 7) / 8;
  p.pbmRows.assign(static_cast<size_t>(stride) * p.height, 0);
  for (uint32_t y = 0; y < p.height; ++y)
    for (uint32_t x = 0; x < p.width; ++x)
      if (static_cast<int>((x + y) * 17 / (p.width + p.height)) > kBayer[y % 4][x % 4])
        p.pbmRows[y * stride + x / 8] |= 0x80 >> (x % 8);
  p.whiteIsOne = p.pbmRows;
  for (uint8_t& b : p.whiteIsOne) b = static_cast<uint8_t>(~b);
  return p;
}

// libtiff on memory.
struct MemFile {
  Bytes data;
  toff_t pos = 0;
};
tsize_t MemRead(thandle_t h, tdata_t buf, tsize_t n) {
  MemFile* m = static_cast<MemFile*>(h);
  tsize_t avail = m->pos < m->data.size() ? static_cast<tsize_t>(m->data.size() - m->pos) : 0;
  if (n > avail) n = avail;
  std::memcpy(buf, m->data.data() + m->pos, n);
  m->pos += n;
  return n;
}
tsize_t MemWrite(thandle_t h, tdata_t buf, tsize_t n) {
  MemFile* m = static_cast<MemFile*>(h);
  if (m->pos + n > m->data.size()) m->data.resize(m->pos + n);
  std::memcpy(m->data.data() + m->pos, buf, n);
  m->pos += n;
  return n;
}
toff_t MemSeek(thandle_t h, toff_t off, int whence) {
  MemFile* m = static_cast<MemFile*>(h);
  toff_t base = whence == SEEK_CUR ? m->pos : whence == SEEK_END ? m->data.size() : 0;
  m->pos = base + off;
  return m->pos;
}
int MemClose(thandle_t) { return 0; }
toff_t MemSize(thandle_t h) { return static_cast<MemFile*>(h)->data.size(); }
int MemMap(thandle_t, tdata_t*, toff_t*) { return 0; }
void MemUnmap(thandle_t, tdata_t, toff_t) {}

TIFF* Open(MemFile* m, const char* mode) {
  return TIFFClientOpen("mem", mode, m, MemRead, MemWrite, MemSeek, MemClose, MemSize, MemMap, MemUnmap);
}

// The codings compared: T.6, and T.4 with EOLs two-dimensional, one-
// dimensional, and one-dimensional with fill bits before each EOL (libtiff's
// g3:fill, as PDF writers that byte-align their EOLs make it).
struct Coding {
  const char* name;
  int32_t k;           // PDF's K for decoding
  uint32_t g3Options;  // libtiff's Group 3 options (unused for T.6)
};
constexpr Coding kCodings[] = {{"G4", -1, 0},
                               {"G3-2D", 1, GROUP3OPT_2DENCODING},
                               {"G3-1D", 0, 0},
                               {"G3-1D-fill", 0, GROUP3OPT_FILLBITS}};
constexpr int kCodingCount = sizeof kCodings / sizeof kCodings[0];

// Codes the page with libtiff; returns the TIFF file.
Bytes LibtiffEncode(const Page& p, int coding) {
  const bool g4 = kCodings[coding].k < 0;
  MemFile m;
  TIFF* t = Open(&m, "w");
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, p.width);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, p.height);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, p.height);
  TIFFSetField(t, TIFFTAG_XRESOLUTION, 300.0f);
  TIFFSetField(t, TIFFTAG_YRESOLUTION, 300.0f);
  TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  TIFFSetField(t, TIFFTAG_COMPRESSION, g4 ? COMPRESSION_CCITTFAX4 : COMPRESSION_CCITTFAX3);
  if (!g4) TIFFSetField(t, TIFFTAG_GROUP3OPTIONS, kCodings[coding].g3Options);
  TIFFWriteEncodedStrip(t, 0, const_cast<uint8_t*>(p.pbmRows.data()), static_cast<tsize_t>(p.pbmRows.size()));
  TIFFClose(t);
  return m.data;
}

Bytes FirstStrip(const Bytes& file) {
  MemFile m;
  m.data = file;
  TIFF* t = Open(&m, "r");
  uint64_t* offsets = nullptr;
  uint64_t* counts = nullptr;
  TIFFGetField(t, TIFFTAG_STRIPOFFSETS, &offsets);
  TIFFGetField(t, TIFFTAG_STRIPBYTECOUNTS, &counts);
  Bytes strip(file.begin() + offsets[0], file.begin() + offsets[0] + counts[0]);
  TIFFClose(t);
  return strip;
}

struct Case {
  Page page;
  Bytes tiff[kCodingCount], strip[kCodingCount];
};

const Case& GetCase(int which) {
  static std::map<int, Case> cases;
  auto it = cases.find(which);
  if (it != cases.end()) return it->second;
  Case c;
  c.page = which == 0 ? TextPage() : DitheredPage();
  for (int g = 0; g < kCodingCount; ++g) {
    c.tiff[g] = LibtiffEncode(c.page, g);
    c.strip[g] = FirstStrip(c.tiff[g]);
  }
  return cases[which] = c;
}

void OursDecode(benchmark::State& state, int which, int coding) {
  const Case& c = GetCase(which);
  const Bytes& strip = c.strip[coding];
  const int32_t k = kCodings[coding].k;
  DSizedMemoryBlock out, in;
  out.Create(0, static_cast<int32_t>(c.page.pbmRows.size() + 4096));
  in.Assign(strip.data(), strip.size());
  for (auto _ : state) {
    // Both sides decode into memory that is already there.
    out.Seek(DS_SEEK_SET, 0);
    int32_t r = Decompress_CCITT(&out, &in, k, k < 0 ? 0 : 1, 0, static_cast<int32_t>(c.page.width),
                                 static_cast<int32_t>(c.page.height), 1, 1);
    if (r != 0 || std::memcmp(out.Data(), c.page.pbmRows.data(), c.page.pbmRows.size()) != 0)
      state.SkipWithError("decoding differs from the page");
  }
}

void LibtiffDecode(benchmark::State& state, int which, int coding) {
  const Case& c = GetCase(which);
  Bytes rows(c.page.pbmRows.size());
  for (auto _ : state) {
    MemFile m;
    m.data = c.tiff[coding];
    TIFF* t = Open(&m, "r");
    TIFFReadEncodedStrip(t, 0, rows.data(), static_cast<tsize_t>(rows.size()));
    TIFFClose(t);
  }
  if (rows != c.page.pbmRows) state.SkipWithError("libtiff decoding differs from the page");
}

void OursEncode(benchmark::State& state, int which, int coding) {
  const Case& c = GetCase(which);
  const bool g4 = kCodings[coding].k < 0;
  DSizedMemoryBlock out, in;
  out.Create(0, 4 << 20);
  in.Assign(c.page.whiteIsOne.data(), c.page.whiteIsOne.size());
  for (auto _ : state) {
    out.Seek(DS_SEEK_SET, 0);
    Compress_CCITT(&out, &in, c.page.width, c.page.height, g4 ? -1 : kG3K, g4 ? 0 : 1, 0, 1);
  }
  state.counters["bytes"] = static_cast<double>(out.GetCurPos());
}

void LibtiffEncodeBench(benchmark::State& state, int which, int coding) {
  const Case& c = GetCase(which);
  size_t size = 0;
  for (auto _ : state) size = LibtiffEncode(c.page, coding).size();
  state.counters["bytes"] = static_cast<double>(size);
}

// Records each benchmark's time to print the ratios at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    // With repetitions the median stands for the benchmark (it comes after
    // the single runs of the same name).
    for (const Run& r : runs) {
      if (r.run_type == Run::RT_Aggregate) {
        if (r.aggregate_name == "median") times[r.run_name.str()] = r.GetAdjustedRealTime();
      } else {
        times[r.benchmark_name()] = r.GetAdjustedRealTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
  const char* pages[] = {"text", "dithered"};
  for (int p = 0; p < 2; ++p) {
    for (int g = 0; g < kCodingCount; ++g) {
      std::string tag = std::string(pages[p]) + "/" + kCodings[g].name;
      benchmark::RegisterBenchmark(("decode/ours/" + tag).c_str(), OursDecode, p, g)->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark(("decode/libtiff/" + tag).c_str(), LibtiffDecode, p, g)->Unit(benchmark::kMillisecond);
      // Encoding compares the first two codings only (ours has no fill option).
      if (g >= 2) continue;
      benchmark::RegisterBenchmark(("encode/ours/" + tag).c_str(), OursEncode, p, g)->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark(("encode/libtiff/" + tag).c_str(), LibtiffEncodeBench, p, g)->Unit(benchmark::kMillisecond);
    }
  }
  TIFFSetWarningHandler(nullptr);
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nlibtiff time / our time (above 1: we are faster)\n");
  for (const char* op : {"decode", "encode"})
    for (int p = 0; p < 2; ++p)
      for (int g = 0; g < kCodingCount; ++g) {
        std::string tag = std::string(pages[p]) + "/" + kCodings[g].name;
        double ours = reporter.times[std::string(op) + "/ours/" + tag];
        double theirs = reporter.times[std::string(op) + "/libtiff/" + tag];
        if (ours > 0) std::printf("  %s %-16s %6.2f\n", op, tag.c_str(), theirs / ours);
      }
  benchmark::Shutdown();
  return 0;
}
