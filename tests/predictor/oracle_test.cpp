// The predictors against independent encoders and readers: rows filtered by
// Pillow's PNG writer and differenced by libtiff's tiffcp decoded by us; our
// predicted Flate and LZW streams read by qpdf from a PDF with the
// /DecodeParms; LZW with early change 0 from a small encoder written here;
// our Predictor 15 size beside Pillow's; the tool's options.
#include <fstream>
#include <set>
#include <sstream>

#include "frame/cpu_features.h"
#include "ombrel/flate.h"
#include "ombrel/lzw.h"
#include "ombrel/predictor.h"
#include "test_support.h"

using namespace ombrel_test;

namespace {

std::string Quote(const std::string& path) { return "'" + path + "'"; }

std::string SourceDir() {
  const std::string file = __FILE__;
  return file.substr(0, file.rfind('/'));
}

struct Decoded {
  DSResult code;
  Bytes bytes;
};

Decoded Decode(const std::string& codec, const Bytes& coded, int32_t predictor, int32_t colors,
               int32_t bits, int32_t columns, int32_t early = 1) {
  MemoryStream in(coded), out;
  const DSResult code =
      codec == "lzw" ? LZWDecodePredicted(&out, &in, 0, -1, early, predictor, colors, bits, columns)
                     : InflateBuffPredicted(&out, &in, static_cast<int32_t>(coded.size()), 0,
                                            predictor, colors, bits, columns);
  return {code, out.Contents()};
}

Bytes Encode(const std::string& codec, const Bytes& raw, int32_t predictor, int32_t colors,
             int32_t bits, int32_t columns, int32_t level = 6) {
  MemoryStream in(raw), out;
  const DSResult code =
      codec == "lzw" ? LZWEncodePredicted(&out, &in, static_cast<int32_t>(raw.size()), 0, predictor,
                                          colors, bits, columns)
                     : DeflateBuffPredicted(&out, &in, level, static_cast<int32_t>(raw.size()), 0,
                                            predictor, colors, bits, columns);
  EXPECT_EQ(code, 0);
  return out.Contents();
}

Bytes Picture(size_t n, uint32_t seed) {
  Bytes data = RandomBytes(n, seed);
  for (size_t i = 0; i < n; ++i)
    if ((i / 41) % 4) data[i] = static_cast<uint8_t>((i % 997) / 4 + (data[i] & 7));
  return data;
}

}  // namespace

TEST(PredictorOracle, DecodesRowsMadeByPillowAndLibtiff) {
  OMBREL_REQUIRE_PROGRAM(Python());
  OMBREL_REQUIRE_PROGRAM("tiffcp");
  TempDir dir;
  Bytes ignored;
  ASSERT_EQ(RunCommand(std::string(Python()) + " " + Quote(SourceDir() + "/oracle_samples.py") +
                           " " + Quote(dir.path()),
                       Bytes(), &ignored),
            0);
  std::ifstream list(dir.Path("cases.txt"));
  std::string line;
  std::set<std::string> tags;
  size_t cases = 0;
  while (std::getline(list, line)) {
    std::istringstream fields(line);
    std::string name, codec, rowTags;
    int32_t predictor, colors, bits, columns;
    fields >> name >> codec >> predictor >> colors >> bits >> columns >> rowTags;
    Bytes coded, raw;
    ASSERT_TRUE(ReadFile(dir.Path(name + ".coded"), &coded)) << name;
    ASSERT_TRUE(ReadFile(dir.Path(name + ".raw"), &raw)) << name;
    // The fastest loops, then the SSE2 ones (no AVX2), then the plain.
    for (uint32_t mask : {ombrel::kAllCpuFeatures, 0u}) {
      ombrel::SetCpuFeaturesForTesting(mask);
      const Decoded ours = Decode(codec, coded, predictor, colors, bits, columns);
      ombrel::SetCpuFeaturesForTesting(ombrel::kAllCpuFeatures);
      EXPECT_EQ(ours.code, 0) << name;
      EXPECT_EQ(ours.bytes, raw) << name << " mask " << mask;
    }
    std::istringstream split(rowTags);
    for (std::string tag; std::getline(split, tag, ',');)
      if (tag != "-") tags.insert(tag);
    ++cases;
  }
  EXPECT_EQ(cases, 16u);
  // Pillow chose among the filters row by row.
  EXPECT_GE(tags.size(), 4u);
}

TEST(PredictorOracle, QpdfReadsOurPredictedStreams) {
  OMBREL_REQUIRE_PROGRAM("qpdf");
  TempDir dir;
  struct Case {
    int32_t predictor, colors, bits, columns;
  };
  const Case cases[] = {{2, 1, 8, 301}, {2, 3, 8, 97},   {2, 4, 16, 33},  {2, 1, 1, 45},
                        {2, 3, 4, 19},  {10, 3, 8, 64},  {11, 1, 8, 200}, {12, 4, 8, 31},
                        {13, 3, 8, 77}, {14, 3, 16, 29}, {15, 3, 8, 120}, {15, 1, 1, 37},
                        {15, 1, 2, 23}, {15, 2, 4, 13},  {15, 4, 16, 9},  {15, 32, 8, 3}};
  uint32_t seed = 40;
  for (const Case& c : cases) {
    const uint64_t row = (uint64_t{static_cast<uint32_t>(c.colors)} * c.bits * c.columns + 7) / 8;
    Bytes raw = Picture(row * 37, ++seed);
    // qpdf's TIFF predictor writes the padding bits at the end of a row as
    // zeros where we pass them on as they came; rows as image writers make
    // them have zeros there.
    const uint32_t padding = static_cast<uint32_t>(
        row * 8 - uint64_t{static_cast<uint32_t>(c.colors)} * c.bits * c.columns);
    for (size_t end = row; padding && end <= raw.size(); end += row)
      raw[end - 1] = static_cast<uint8_t>(raw[end - 1] & (0xFF << padding));
    for (const char* codec : {"flate", "lzw"}) {
      const Bytes coded = Encode(codec, raw, c.predictor, c.colors, c.bits, c.columns);
      std::ostringstream filter;
      filter << (std::string(codec) == "lzw" ? "/LZWDecode" : "/FlateDecode")
             << " /DecodeParms << /Predictor " << c.predictor << " /Colors " << c.colors
             << " /BitsPerComponent " << c.bits << " /Columns " << c.columns << " >>";
      ASSERT_TRUE(WriteFile(dir.Path("ours.pdf"), PdfWithStream(coded, filter.str())));
      Bytes theirs;
      EXPECT_EQ(
          RunCommand("qpdf --show-object=3 --filtered-stream-data --decode-level=generalized " +
                         Quote(dir.Path("ours.pdf")),
                     Bytes(), &theirs),
          0)
          << filter.str();
      EXPECT_EQ(theirs, raw) << filter.str();
      // And our own decoder agrees.
      EXPECT_EQ(Decode(codec, coded, c.predictor, c.colors, c.bits, c.columns).bytes, raw);
    }
  }
}

// LZW with early change 0 (the width grows one code later) from an encoder
// written in the test, on PNG-predicted rows.
TEST(PredictorOracle, LzwWithAndWithoutEarlyChange) {
  OMBREL_REQUIRE_PROGRAM(Python());
  const std::string encoder =
      "import sys\n"
      "early = int(sys.argv[1])\n"
      "data = sys.stdin.buffer.read()\n"
      "out = bytearray(); acc = 0; nbits = 0\n"
      "def put(code, width):\n"
      "    global acc, nbits\n"
      "    acc = (acc << width) | code; nbits += width\n"
      "    while nbits >= 8:\n"
      "        out.append((acc >> (nbits - 8)) & 255); nbits -= 8\n"
      "def width_for(n):\n"
      "    return 12 if n >= 2048 else 11 if n >= 1024 else 10 if n >= 512 else 9\n"
      "table = {bytes([i]): i for i in range(256)}; nxt = 258; width = 9\n"
      "put(256, 9); w = b''\n"
      "for c in data:\n"
      "    wc = w + bytes([c])\n"
      "    if wc in table:\n"
      "        w = wc; continue\n"
      "    put(table[w], width); table[wc] = nxt; nxt += 1\n"
      "    width = width_for(nxt - 1 + early); w = bytes([c])\n"
      "if w:\n"
      "    put(table[w], width); width = width_for(nxt + early)\n"
      "put(257, width)\n"
      "if nbits: out.append((acc << (8 - nbits)) & 255)\n"
      "sys.stdout.buffer.write(bytes(out))\n";
  TempDir dir;
  ASSERT_TRUE(WriteFile(dir.Path("lzw.py"), ToBytes(encoder)));
  const Bytes raw = Picture(3 * 40 * 25, 77);
  // Predicted rows from our encoder, as LZW input.
  MemoryStream in(raw), flated, rows;
  ASSERT_EQ(
      DeflateBuffPredicted(&flated, &in, 6, static_cast<int32_t>(raw.size()), 0, 15, 3, 8, 40), 0);
  flated.Seek(DS_SEEK_SET, 0);
  ASSERT_EQ(InflateBuff(&rows, &flated, static_cast<int32_t>(flated.Size()), 0), 0);
  for (int32_t early : {0, 1}) {
    Bytes coded;
    ASSERT_EQ(RunCommand(std::string(Python()) + " " + Quote(dir.Path("lzw.py")) + " " +
                             std::to_string(early),
                         rows.Contents(), &coded),
              0);
    const Decoded ours = Decode("lzw", coded, 15, 3, 8, 40, early);
    EXPECT_EQ(ours.code, 0) << early;
    EXPECT_EQ(ours.bytes, raw) << early;
    // The other setting reads other codes once the width has grown.
    EXPECT_NE(Decode("lzw", coded, 15, 3, 8, 40, 1 - early).bytes, raw) << early;
  }
}

// Predictor 15 with the heuristic's row choices against Pillow's PNG
// writer on the same pictures at the same zlib level: a drawn picture with
// noise and a photograph (a JPEG fixture), in colour and in grey.
TEST(PredictorOracle, Predictor15SizeIsWithinTwoPercentOfPillowsIdat) {
  OMBREL_REQUIRE_PROGRAM(Python());
  OMBREL_REQUIRE_FIXTURE("jpeg/ycck-2111.jpg", photo);
  TempDir dir;
  const std::string script =
      "import sys, struct, zlib\n"
      "from io import BytesIO\n"
      "from PIL import Image, ImageDraw, ImageFilter\n"
      "w, h = 640, 400\n"
      "im = Image.radial_gradient('L').resize((w, h)).convert('RGB')\n"
      "d = ImageDraw.Draw(im)\n"
      "for i in range(40):\n"
      "    d.ellipse([i * 13 % w, i * 29 % h, i * 13 % w + 90, i * 29 % h + 60],\n"
      "              fill=(i * 37 % 256, i * 91 % 256, i * 53 % 256))\n"
      "d.text((20, 20), 'ombrel predictors', fill=(255, 255, 0))\n"
      "im = Image.blend(im.filter(ImageFilter.GaussianBlur(3)), Image.effect_noise((w, h), "
      "24).convert('RGB'), 0.15)\n"
      "photo = Image.open(sys.argv[2]).convert('RGB')\n"
      "for name, picture in (('drawn', im), ('drawn-grey', im.convert('L')), ('photo', photo),\n"
      "                      ('photo-grey', photo.convert('L'))):\n"
      "    b = BytesIO(); picture.save(b, 'PNG', compress_level=6); png = b.getvalue()\n"
      "    pos, idat = 8, b''\n"
      "    while pos < len(png):\n"
      "        n, = struct.unpack('>I', png[pos:pos + 4])\n"
      "        if png[pos + 4:pos + 8] == b'IDAT': idat += png[pos + 8:pos + 8 + n]\n"
      "        pos += 12 + n\n"
      "    open(sys.argv[1] + '/' + name + '.raw', 'wb').write(picture.tobytes())\n"
      "    open(sys.argv[1] + '/' + name + '.idat', 'wb').write(idat)\n"
      "    open(sys.argv[1] + '/' + name + '.size', 'w').write('%d %d' % (len(picture.getbands()), "
      "picture.size[0]))\n";
  Bytes ignored;
  ASSERT_TRUE(WriteFile(dir.Path("make.py"), ToBytes(script)));
  ASSERT_EQ(RunCommand(std::string(Python()) + " " + Quote(dir.Path("make.py")) + " " +
                           Quote(dir.path()) + " " + Quote(photo),
                       Bytes(), &ignored),
            0);
  for (const char* name : {"drawn", "drawn-grey", "photo", "photo-grey"}) {
    Bytes raw, idat, size;
    ASSERT_TRUE(ReadFile(dir.Path(std::string(name) + ".raw"), &raw));
    ASSERT_TRUE(ReadFile(dir.Path(std::string(name) + ".idat"), &idat));
    ASSERT_TRUE(ReadFile(dir.Path(std::string(name) + ".size"), &size));
    int32_t colors = 0, columns = 0;
    std::istringstream(ToString(size)) >> colors >> columns;
    const Bytes ours = Encode("flate", raw, 15, colors, 8, columns, 6);
    EXPECT_LE(static_cast<double>(ours.size()), 1.02 * static_cast<double>(idat.size()))
        << name << ": ours " << ours.size() << ", Pillow's " << idat.size();
    EXPECT_EQ(Decode("flate", ours, 15, colors, 8, columns).bytes, raw) << name;
  }
}

TEST(PredictorOracle, TheToolTakesThePredictorOptions) {
  OMBREL_REQUIRE_TOOL(tool);
  TempDir dir;
  const Bytes raw = Picture(3 * 50 * 20 + 7, 5);  // a short last row
  ASSERT_TRUE(WriteFile(dir.Path("raw"), raw));
  const std::string options = " --predictor 15 --colors 3 --bits-per-component 8 --columns 50 ";
  for (const char* codec : {"flate", "lzw"}) {
    Bytes out;
    ASSERT_EQ(RunCommand(tool + " encode " + codec + options + Quote(dir.Path("raw")) + " " +
                             Quote(dir.Path("coded")),
                         Bytes(), &out),
              0);
    Bytes coded;
    ASSERT_TRUE(ReadFile(dir.Path("coded"), &coded));
    EXPECT_EQ(coded, Encode(codec, raw, 15, 3, 8, 50, -1));
    // Decoding ends with the warning for the short last row: exit status 3.
    EXPECT_EQ(
        RunCommand(tool + " decode " + codec + options + Quote(dir.Path("coded")) + " 2>/dev/null",
                   Bytes(), &out),
        3);
    EXPECT_EQ(out, raw);
  }
  // encode lzw --early-change 0 with a predictor, read by qpdf.
  if (HaveOracle("qpdf")) {
    Bytes out, coded, theirs;
    const Bytes whole(raw.begin(), raw.begin() + 3 * 50 * 20);
    ASSERT_TRUE(WriteFile(dir.Path("whole"), whole));
    ASSERT_EQ(RunCommand(tool + " encode lzw --early-change 0" + options +
                             Quote(dir.Path("whole")) + " " + Quote(dir.Path("late")),
                         Bytes(), &out),
              0);
    ASSERT_TRUE(ReadFile(dir.Path("late"), &coded));
    ASSERT_TRUE(WriteFile(dir.Path("late.pdf"),
                          PdfWithStream(coded,
                                        "/LZWDecode /DecodeParms << /EarlyChange 0 /Predictor 15 "
                                        "/Colors 3 /BitsPerComponent 8 /Columns 50 >>")));
    EXPECT_EQ(
        RunCommand("qpdf --show-object=3 --filtered-stream-data " + Quote(dir.Path("late.pdf")),
                   Bytes(), &theirs),
        0);
    EXPECT_EQ(theirs, whole);
  }
  // Values the predictors do not take are usage errors.
  for (const char* bad :
       {"--predictor 3", "--colors 0", "--bits-per-component 3", "--columns 0", "--predictor x"}) {
    Bytes out;
    EXPECT_EQ(
        RunCommand(tool + " decode flate " + bad + " " + Quote(dir.Path("coded")) + " 2>/dev/null",
                   Bytes(), &out),
        2)
        << bad;
  }
}
