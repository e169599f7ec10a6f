// Encoder: every filter fed in 1-byte and random pieces with output areas
// of 1 byte upward gives the bytes of its stream function and of Encode,
// and the C functions the same; what it writes is read back by Python's
// zlib and base64, qpdf and the library's own decoders.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>

#include "engine_helpers.h"
#include "ombrel/ccitt.h"
#include "ombrel/decode.h"
#include "ombrel/filters.h"
#include "ombrel/flate.h"
#include "ombrel/lzw.h"
#include "ombrel/ombrel_c.h"

namespace {

using engine_test::Bytes;
using engine_test::Cut;
using ombrel::EncodeParms;
using ombrel::Filter;

struct Coded {
  Bytes output;
  DSResult result = 0;
};

// Feeds `in` to an Encoder in pieces, as DecodeInPieces does a Decoder.
Coded EncodeInPieces(Filter filter, const EncodeParms& parms, const Bytes& in, Cut cut,
                     uint32_t seed) {
  Coded c;
  std::unique_ptr<ombrel::Encoder> encoder = ombrel::Encoder::Create(filter, parms, &c.result);
  if (!encoder) return c;
  c.result = engine_test::FeedInPieces(*encoder, in, cut, seed, &c.output);
  return c;
}

// Through ombrel_encoder_*, in 4096-byte pieces into 1000-byte areas.
Coded EncodeThroughC(Filter filter, const ombrel_encode_parms& p, const Bytes& in) {
  Coded c;
  ombrel_encoder* e = ombrel_encoder_new(static_cast<int>(filter), &p, &c.result);
  if (!e) return c;
  uint8_t area[1000];
  size_t position = 0;
  for (int calls = 0; calls < 1000000; ++calls) {
    const size_t piece = std::min<size_t>(4096, in.size() - position);
    size_t used = 0, written = 0;
    c.result = ombrel_encoder_process(e, in.data() + position, piece, &used, area, sizeof area,
                                      &written, position + piece == in.size());
    position += used;
    c.output.insert(c.output.end(), area, area + written);
    if (c.result != 0) break;
    // With the input ended and room given, every call moves or ends.
    if (!used && !written && position == in.size()) {
      ADD_FAILURE() << "a call with the input ended moved nothing";
      break;
    }
  }
  ombrel_encoder_free(e);
  return c;
}

ombrel_encode_parms ToC(const EncodeParms& parms) {
  ombrel_encode_parms p;
  ombrel_encode_parms_init(&p);
  p.level = parms.level;
  p.k = parms.k;
  p.end_of_line = parms.endOfLine;
  p.encoded_byte_align = parms.encodedByteAlign;
  p.end_of_block = parms.endOfBlock;
  p.columns = parms.columns;
  p.rows = parms.rows;
  p.predictor = parms.predictor;
  p.colors = parms.colors;
  p.bits_per_component = parms.bitsPerComponent;
  p.predictor_columns = parms.predictorColumns;
  p.early_change = parms.earlyChange;
  p.width = parms.width;
  p.height = parms.height;
  p.components = parms.components;
  p.bits = parms.bits;
  p.quality = parms.quality;
  p.percent = parms.percent;
  p.jbig2_mode = parms.jbig2Mode;
  p.jbig2_end_of_page = parms.jbig2EndOfPage;
  p.jbig2_file = parms.jbig2File;
  p.jbig2_streaming = parms.jbig2Streaming;
  p.jbig2_compact_symbols = parms.jbig2CompactSymbols;
  p.jpx_file = parms.jpxFile;
  return p;
}

// Encode, the Encoder in every cut and the C encoder agree on the bytes
// and the result; Encode's bytes are returned.
DSResult ExpectSameEncoding(Filter filter, const EncodeParms& parms, const Bytes& in,
                            Bytes* coded, const std::string& what) {
  Bytes whole;
  const DSResult code = ombrel::Encode(filter, parms, in.data(), in.size(), &whole);
  const DSResult streamed = code == 0 ? 1 : code;
  for (Cut cut : {Cut::kOneByte, Cut::kRandom}) {
    // One byte at a time is slow for large inputs: their first 20000 bytes.
    if (cut == Cut::kOneByte && in.size() > 20000 && filter != Filter::kCCITTFax) {
      const Bytes head(in.begin(), in.begin() + 20000);
      Bytes headWhole;
      const DSResult headCode =
          ombrel::Encode(filter, parms, head.data(), head.size(), &headWhole);
      const Coded c = EncodeInPieces(filter, parms, head, cut, 1);
      EXPECT_EQ(c.result, headCode == 0 ? 1 : headCode) << what << ", 1-byte pieces";
      EXPECT_TRUE(c.output == headWhole) << what << ", 1-byte pieces";
      continue;
    }
    for (uint32_t seed : {1u, 2u}) {
      if (cut == Cut::kOneByte && seed == 2) continue;
      const Coded c = EncodeInPieces(filter, parms, in, cut, seed);
      EXPECT_EQ(c.result, streamed) << what;
      EXPECT_TRUE(c.output == whole) << what << (cut == Cut::kOneByte ? ", 1-byte" : ", random")
                                     << " pieces: " << c.output.size() << " bytes, Encode "
                                     << whole.size();
    }
  }
  const Coded c = EncodeThroughC(filter, ToC(parms), in);
  EXPECT_EQ(c.result, streamed) << what << ", C";
  EXPECT_TRUE(c.output == whole) << what << ", C";
  if (coded) *coded = whole;
  return code;
}

Bytes Sample(size_t size, uint32_t seed) {
  // Runs, repeats, zeros and noise: every encoder has each of its cases.
  Bytes data;
  const Bytes noise = ombrel_test::RandomBytes(size + 600, seed);
  for (size_t i = 0; data.size() < size; ++i) {
    switch (i % 6) {
      case 0: data.insert(data.end(), 1 + i % 300, static_cast<uint8_t>(i)); break;
      case 1: data.insert(data.end(), noise.begin() + i % 500, noise.begin() + i % 500 + 120 + i % 20); break;
      case 2: data.insert(data.end(), 4 + 4 * (i % 3), 0); break;
      case 3: {
        const std::string line = "line " + std::to_string(i % 37) + " of the sample ";
        data.insert(data.end(), line.begin(), line.end());
        break;
      }
      case 4: data.push_back(static_cast<uint8_t>(i * 7)); break;
      default: data.insert(data.end(), 2, static_cast<uint8_t>(i)); break;
    }
  }
  data.resize(size);
  return data;
}

typedef DSResult (*StreamFunction)(DSIO*, DSIO*, int32_t, int64_t);

// The stream function's bytes for `in`.
Bytes ThroughStream(const Bytes& in, const std::function<DSResult(DSIO*, DSIO*)>& run) {
  ombrel_test::MemoryStream source(in), sink;
  EXPECT_EQ(run(&sink, &source), 0);
  return sink.Contents();
}

// The byte filters, against their stream functions, at the sizes where
// their lines, groups, runs and pieces turn.
TEST(EngineEncoder, ByteFiltersGiveTheirStreamFunctionsBytes) {
  const size_t sizes[] = {0, 1, 2, 3, 4, 5, 15, 16, 17, 44, 45, 129, 130, 16384, 16385, 70001};
  struct Case {
    Filter filter;
    StreamFunction function;
  } cases[] = {{Filter::kASCIIHex, asciihex_encode},
               {Filter::kASCII85, ascii85_encode},
               {Filter::kRunLength, rle_encode}};
  for (const Case& c : cases) {
    for (size_t size : sizes) {
      const Bytes in = Sample(size, static_cast<uint32_t>(size));
      const std::string what = std::string(ombrel::FilterName(c.filter)) + ", " +
                               std::to_string(size) + " bytes";
      Bytes coded;
      ASSERT_EQ(ExpectSameEncoding(c.filter, EncodeParms(), in, &coded, what), 0) << what;
      if (size == 0) continue;  // (rle_encode refuses no input; Encode writes the end byte)
      const Bytes reference = ThroughStream(in, [&](DSIO* out, DSIO* source) {
        return c.function(out, source, static_cast<int32_t>(in.size()), 0);
      });
      EXPECT_TRUE(coded == reference) << what;
    }
  }
}

// Flate and LZW, with and without a predictor, at levels whose blocks
// depend on the pieces zlib gets (0, stored) and those that do not.
TEST(EngineEncoder, FlateAndLzwGiveTheirStreamFunctionsBytes) {
  struct Case {
    Filter filter;
    int32_t level, predictor, colors, bits, columns;
    size_t size;
  } cases[] = {
      {Filter::kFlate, -1, 1, 1, 8, 1, 0},         {Filter::kFlate, -1, 1, 1, 8, 1, 200000},
      {Filter::kFlate, 0, 1, 1, 8, 1, 16384},      {Filter::kFlate, 0, 1, 1, 8, 1, 100001},
      {Filter::kFlate, 1, 1, 1, 8, 1, 65536},      {Filter::kFlate, 9, 1, 1, 8, 1, 50000},
      {Filter::kFlate, 6, 2, 3, 8, 100, 90000},    {Filter::kFlate, 0, 15, 3, 8, 101, 60000},
      {Filter::kFlate, 6, 12, 1, 16, 7, 30001},    {Filter::kLZW, -1, 1, 1, 8, 1, 0},
      {Filter::kLZW, -1, 1, 1, 8, 1, 150000},      {Filter::kLZW, -1, 2, 2, 16, 64, 60000},
      {Filter::kLZW, -1, 14, 4, 8, 33, 40003},
  };
  for (const Case& c : cases) {
    EncodeParms parms;
    parms.level = c.level;
    parms.predictor = c.predictor;
    parms.colors = c.colors;
    parms.bitsPerComponent = c.bits;
    parms.predictorColumns = c.columns;
    const Bytes in = Sample(c.size, 3);
    const std::string what = std::string(ombrel::FilterName(c.filter)) + " level " +
                             std::to_string(c.level) + " predictor " +
                             std::to_string(c.predictor) + ", " + std::to_string(c.size) + " bytes";
    Bytes coded;
    ASSERT_EQ(ExpectSameEncoding(c.filter, parms, in, &coded, what), 0) << what;
    const auto length = static_cast<int32_t>(in.size());
    const Bytes reference = ThroughStream(in, [&](DSIO* out, DSIO* source) {
      return c.filter == Filter::kFlate
                 ? DeflateBuffPredicted(out, source, c.level, length, 0, c.predictor, c.colors,
                                        c.bits, c.columns)
                 : LZWEncodePredicted(out, source, length, 0, c.predictor, c.colors, c.bits,
                                      c.columns);
    });
    EXPECT_TRUE(coded == reference) << what;
    // And back through the decoders with the same parameters.
    ombrel::DecodeParms back;
    back.predictor = c.predictor;
    back.colors = c.colors;
    back.bitsPerComponent = c.bits;
    back.columns = c.columns;
    // A short last row decodes as far as it goes, and is damage.
    const size_t rowBytes = (static_cast<size_t>(c.colors) * c.bits * c.columns + 7) / 8;
    const DSResult expected = c.predictor != 1 && in.size() % rowBytes ? ombrel::kCodecWarning : 0;
    Bytes decoded;
    EXPECT_EQ(ombrel::Decode(c.filter, back, coded.data(), coded.size(), &decoded), expected)
        << what;
    EXPECT_TRUE(decoded == in) << what;
  }
}

// What the Encoder writes, read by independent decoders: Python's zlib,
// base64 and binascii.
TEST(EngineEncoder, PythonReadsWhatItWrites) {
  const Bytes in = Sample(120000, 5);
  struct Case {
    Filter filter;
    const char* script;
  } cases[] = {
      {Filter::kFlate, "import sys, zlib\nsys.stdout.buffer.write(zlib.decompress(sys.stdin.buffer.read()))\n"},
      {Filter::kASCII85,
       "import sys, base64\nt = sys.stdin.buffer.read()\nassert t.endswith(b'~>\\r\\n')\n"
       "sys.stdout.buffer.write(base64.a85decode(t[:-4], ignorechars=b' \\t\\n\\r\\v'))\n"},
      {Filter::kASCIIHex,
       "import sys, binascii\nt = sys.stdin.buffer.read()\nassert t.endswith(b'>\\r\\n')\n"
       "sys.stdout.buffer.write(binascii.unhexlify(bytes(c for c in t[:-3] if c not in b' \\r\\n')))\n"},
  };
  for (const Case& c : cases) {
    const Coded coded = EncodeInPieces(c.filter, EncodeParms(), in, Cut::kRandom, 9);
    ASSERT_EQ(coded.result, 1);
    Bytes back;
    ASSERT_TRUE(engine_test::RunPython(c.script, coded.output, &back)) << ombrel::FilterName(c.filter);
    EXPECT_TRUE(back == in) << ombrel::FilterName(c.filter);
  }
}

// EarlyChange 0: codes widen as late as the table allows; qpdf reads it with
// /EarlyChange 0, and the library's decoder too; EarlyChange 1 gives
// LZWEncode's bytes.
TEST(EngineEncoder, LzwEarlyChangeZeroIsReadByQpdf) {
  OMBREL_REQUIRE_PROGRAM("qpdf");
  for (int32_t predictor : {1, 11}) {
    for (size_t size : {size_t{0}, size_t{50}, size_t{600}, size_t{100000}}) {
      const Bytes in = Sample(size, 11);
      EncodeParms parms;
      parms.earlyChange = 0;
      parms.predictor = predictor;
      parms.predictorColumns = 50;
      const std::string what = "predictor " + std::to_string(predictor) + ", " +
                               std::to_string(size) + " bytes";
      Bytes coded;
      ASSERT_EQ(ExpectSameEncoding(Filter::kLZW, parms, in, &coded, what), 0) << what;
      ombrel::DecodeParms back;
      back.earlyChange = 0;
      back.predictor = predictor;
      back.columns = 50;
      Bytes decoded;
      EXPECT_EQ(ombrel::Decode(Filter::kLZW, back, coded.data(), coded.size(), &decoded), 0);
      EXPECT_TRUE(decoded == in) << what;
      if (predictor != 1 || size == 0) continue;
      // The early widths differ as soon as the table reaches 511 entries.
      Bytes early;
      ASSERT_EQ(ombrel::Encode(Filter::kLZW, EncodeParms(), in.data(), in.size(), &early), 0);
      if (size == 100000) {
        EXPECT_FALSE(early == coded);
      }
      ombrel_test::TempDir dir;
      ASSERT_TRUE(ombrel_test::WriteFile(
          dir.Path("in.pdf"),
          ombrel_test::PdfWithStream(coded, "/LZWDecode /DecodeParms << /EarlyChange 0 >>")));
      Bytes fromQpdf;
      ASSERT_EQ(ombrel_test::RunCommand("qpdf --show-object=3 --filtered-stream-data " +
                                            dir.Path("in.pdf"),
                                        Bytes(), &fromQpdf),
                0)
          << what;
      EXPECT_TRUE(fromQpdf == in) << what;
    }
  }
}

// CCITT with `rows` streams; without them the rows are counted at the end.
// Both give Compress_CCITT's bytes, which decode back.
TEST(EngineEncoder, CcittGivesCompressCcittsBytes) {
  struct Case {
    int32_t k, columns, rows;
    bool eol, align, eob;
  } cases[] = {{-1, 1728, 300, false, false, true}, {0, 1000, 200, true, false, true},
               {4, 77, 250, false, true, true},     {-1, 640, 120, false, false, false},
               {0, 1728, 0, false, false, true},    {-1, 100, 0, false, false, false}};
  for (const Case& c : cases) {
    const size_t rowBytes = (static_cast<size_t>(c.columns) + 7) / 8;
    const int32_t rows = c.rows ? c.rows : 90;
    // Bars and noise: long runs and short ones.
    Bytes page(rowBytes * rows, 0xFF);
    const Bytes noise = ombrel_test::RandomBytes(page.size(), 4);
    for (size_t i = 0; i < page.size(); ++i)
      if ((i / rowBytes) % 7 < 2 || i % 13 == 0) page[i] = noise[i] | 0x0F;
    EncodeParms parms;
    parms.k = c.k;
    parms.columns = c.columns;
    parms.rows = c.rows;
    parms.endOfLine = c.eol;
    parms.encodedByteAlign = c.align;
    parms.endOfBlock = c.eob;
    const std::string what = "K " + std::to_string(c.k) + ", " + std::to_string(c.columns) +
                             " x " + std::to_string(c.rows);
    Bytes coded;
    ASSERT_EQ(ExpectSameEncoding(Filter::kCCITTFax, parms, page, &coded, what), 0) << what;
    const Bytes reference = ThroughStream(page, [&](DSIO* out, DSIO* source) {
      return Compress_CCITT(out, source, static_cast<uint32_t>(c.columns),
                            static_cast<uint32_t>(rows), c.k, c.eol, c.align, c.eob);
    });
    EXPECT_TRUE(coded == reference) << what;
    ombrel::DecodeParms back;
    back.k = c.k;
    back.columns = c.columns;
    back.rows = rows;
    back.endOfLine = c.eol;
    back.encodedByteAlign = c.align;
    back.endOfBlock = c.eob;
    Bytes decoded;
    EXPECT_EQ(ombrel::Decode(Filter::kCCITTFax, back, coded.data(), coded.size(), &decoded), 0)
        << what;
    // Decoded rows are 0 = black, as the rows coded (the bits past the
    // last column aside).
    ASSERT_EQ(decoded.size(), page.size()) << what;
    const uint8_t lastMask = static_cast<uint8_t>(0xFF00 >> (c.columns % 8 ? c.columns % 8 : 8));
    for (size_t i = 0; i < page.size(); ++i) {
      const uint8_t mask = i % rowBytes == rowBytes - 1 ? lastMask : 0xFF;
      if ((decoded[i] & mask) != (page[i] & mask)) {
        ADD_FAILURE() << what << ": byte " << i;
        break;
      }
    }
  }
  // Rows that the input does not hold: Encode's end-of-data.
  EncodeParms parms;
  parms.columns = 64;
  parms.rows = 10;
  const Bytes short_(8 * 9, 0xFF);
  EXPECT_EQ(ExpectSameEncoding(Filter::kCCITTFax, parms, short_, nullptr, "short"),
            ombrel::kEndOfData);
  EXPECT_EQ(ExpectSameEncoding(Filter::kCCITTFax, parms, Bytes(), nullptr, "empty"),
            ombrel::kEndOfData);
}

// The image encoders keep the input and give Encode's bytes; JBIG2's
// choices (end of page, a file, the streaming coder, compact symbols) are
// Encode's too, and decode back.
TEST(EngineEncoder, ImageEncodersGiveEncodesBytes) {
  const uint32_t width = 203, height = 61;
  Bytes grey(static_cast<size_t>(width) * height);
  for (size_t i = 0; i < grey.size(); ++i) grey[i] = static_cast<uint8_t>(i % width + i / width);
  EncodeParms parms;
  parms.width = width;
  parms.height = height;
  Bytes coded;
  ASSERT_EQ(ExpectSameEncoding(Filter::kDCT, parms, grey, &coded, "DCT"), 0);
  ASSERT_EQ(ExpectSameEncoding(Filter::kJPX, parms, grey, &coded, "JPX"), 0);
  // A JP2 file of the same image decodes to the same samples as the code
  // stream (lossless at 100 percent).
  Bytes fromStream, fromFile;
  ASSERT_EQ(ombrel::Decode(Filter::kJPX, ombrel::DecodeParms(), coded.data(), coded.size(),
                           &fromStream),
            0);
  parms.jpxFile = true;
  ASSERT_EQ(ExpectSameEncoding(Filter::kJPX, parms, grey, &coded, "JP2"), 0);
  ASSERT_GT(coded.size(), 12u);
  EXPECT_EQ(std::string(coded.begin() + 4, coded.begin() + 8), "jP  ");
  ASSERT_EQ(ombrel::Decode(Filter::kJPX, ombrel::DecodeParms(), coded.data(), coded.size(),
                           &fromFile),
            0);
  EXPECT_TRUE(fromFile == fromStream);
  EXPECT_TRUE(fromFile == grey);
  parms.jpxFile = false;
  // 12-bit DCT from 16-bit big-endian samples, decoded back as such.
  Bytes twelve(grey.size() * 2);
  for (size_t i = 0; i < grey.size(); ++i) {
    const uint16_t v = static_cast<uint16_t>(grey[i] * 16);
    twelve[2 * i] = static_cast<uint8_t>(v >> 8);
    twelve[2 * i + 1] = static_cast<uint8_t>(v);
  }
  parms.bits = 12;
  parms.quality = 100;
  ASSERT_EQ(ExpectSameEncoding(Filter::kDCT, parms, twelve, &coded, "DCT 12"), 0);
  Bytes decoded;
  ombrel::DecodeInfo info;
  ASSERT_EQ(ombrel::Decode(Filter::kDCT, ombrel::DecodeParms(), coded.data(), coded.size(),
                           &decoded, &info),
            0);
  EXPECT_EQ(info.bitsPerComponent, 16u);
  EXPECT_EQ(decoded.size(), twelve.size());

  const size_t rowBytes = (width + 7) / 8;
  Bytes page(rowBytes * height, 0xFF);  // 1 = white
  for (uint32_t y = 10; y < 50; ++y)
    for (uint32_t x = 20 + y % 9; x < 180; x += 11) page[y * rowBytes + x / 8] &= ~(0x80 >> (x % 8));
  // Bilevel JPX: packed rows, 1 = white.
  EncodeParms bilevel;
  bilevel.width = width;
  bilevel.height = height;
  bilevel.bits = 1;
  ASSERT_EQ(ExpectSameEncoding(Filter::kJPX, bilevel, page, &coded, "JPX bilevel"), 0);
  struct Case {
    uint32_t mode;
    bool endOfPage, file, streaming, compact;
  } cases[] = {{0, false, false, false, false}, {1, true, false, false, false},
               {2, false, false, false, true},  {2, true, false, false, false},
               {0, false, true, false, false},  {2, true, true, false, true},
               {0, false, false, true, false},  {1, false, false, true, false}};
  for (const Case& c : cases) {
    EncodeParms j;
    j.width = width;
    j.height = height;
    j.jbig2Mode = c.mode;
    j.jbig2EndOfPage = c.endOfPage;
    j.jbig2File = c.file;
    j.jbig2Streaming = c.streaming;
    j.jbig2CompactSymbols = c.compact;
    const std::string what = "JBIG2 mode " + std::to_string(c.mode) +
                             (c.endOfPage ? " end of page" : "") + (c.file ? " file" : "") +
                             (c.streaming ? " streaming" : "") + (c.compact ? " compact" : "");
    ASSERT_EQ(ExpectSameEncoding(Filter::kJBIG2, j, page, &coded, what), 0) << what;
    Bytes back;
    ASSERT_EQ(ombrel::Decode(Filter::kJBIG2, ombrel::DecodeParms(), coded.data(), coded.size(),
                             &back),
              0)
        << what;
    EXPECT_TRUE(back == page) << what;
  }
}

// Refused parameters are refused by Create as Encode refuses them; misuse
// of Process is a bad argument; an ended encoder stays ended.
TEST(EngineEncoder, RefusalsAndMisuse) {
  struct Case {
    Filter filter;
    EncodeParms parms;
  };
  std::vector<Case> refused;
  EncodeParms p;
  p.level = 10;
  refused.push_back({Filter::kFlate, p});
  p = EncodeParms();
  p.predictor = 3;
  refused.push_back({Filter::kFlate, p});
  p = EncodeParms();
  p.earlyChange = 2;
  refused.push_back({Filter::kLZW, p});
  p = EncodeParms();
  p.predictorColumns = 0;
  p.predictor = 2;
  refused.push_back({Filter::kLZW, p});
  p = EncodeParms();
  p.columns = 0;
  refused.push_back({Filter::kCCITTFax, p});
  p = EncodeParms();
  p.width = p.height = 8;
  p.bits = 16;
  refused.push_back({Filter::kDCT, p});
  p = EncodeParms();
  p.width = p.height = 8;
  p.jbig2Streaming = true;
  p.jbig2File = true;
  refused.push_back({Filter::kJBIG2, p});
  p.jbig2File = false;
  p.jbig2Mode = 2;
  refused.push_back({Filter::kJBIG2, p});
  const Bytes in(64, 0xFF);
  for (const Case& c : refused) {
    Bytes out;
    EXPECT_EQ(ombrel::Encode(c.filter, c.parms, in.data(), in.size(), &out), ombrel::kBadArgument);
    DSResult code = 0;
    EXPECT_EQ(ombrel::Encoder::Create(c.filter, c.parms, &code), nullptr);
    EXPECT_EQ(code, ombrel::kBadArgument);
  }
  int32_t code = 0;
  EXPECT_EQ(ombrel_encoder_new(42, nullptr, &code), nullptr);
  EXPECT_EQ(code, ombrel::kBadArgument);
  size_t used = 7, written = 7;
  uint8_t area[4];
  EXPECT_EQ(ombrel_encoder_process(nullptr, in.data(), in.size(), &used, area, 4, &written, 1),
            ombrel::kBadArgument);
  EXPECT_EQ(used + written, 0u);

  auto encoder = ombrel::Encoder::Create(Filter::kASCIIHex, EncodeParms(), nullptr);
  ASSERT_TRUE(encoder);
  EXPECT_EQ(encoder->Process(nullptr, 3, &used, area, 4, &written, false), ombrel::kBadArgument);
  EXPECT_EQ(encoder->Process(in.data(), 1, nullptr, area, 4, &written, false), ombrel::kBadArgument);
  // No input and no room: nothing moves, nothing is lost.
  EXPECT_EQ(encoder->Process(nullptr, 0, &used, nullptr, 0, &written, false), 0);
  EXPECT_EQ(encoder->Process(in.data(), 1, &used, area, 4, &written, false), 0);
  EXPECT_EQ(std::string(area, area + written), "FF");
  EXPECT_EQ(encoder->Process(nullptr, 0, &used, area, 4, &written, true), 1);
  EXPECT_EQ(std::string(area, area + written), " >\r\n");
  EXPECT_EQ(encoder->Process(in.data(), 1, &used, area, 4, &written, true), 1);
  EXPECT_EQ(used + written, 0u);
}

}  // namespace
