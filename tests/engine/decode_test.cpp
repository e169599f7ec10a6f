// Decode, Decoder and Encode on the byte filters, against Python's zlib and
// base64 and qpdf; names, parameters and results.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <thread>

#include "engine_helpers.h"
#include "ombrel/damage.h"
#include "ombrel/decode.h"
#include "ombrel/lzw.h"

namespace {

using engine_test::Bytes;
using ombrel::DecodeParms;
using ombrel::Filter;

// The size must be at least 9: the first pass, at i = 0, copies 9 noise bytes before the loop
// tests the size again. The smallest sample asked for below is 7680 bytes.
Bytes Sample(size_t size) {
  // Text with repeats and some noise: every filter has work to do.
  Bytes data;
  const Bytes noise = ombrel_test::RandomBytes(size, 7);
  for (size_t i = 0; data.size() < size; ++i) {
    const std::string line = "line " + std::to_string(i % 37) + " of the sample ";
    data.insert(data.end(), line.begin(), line.end());
    // Here i is a multiple of 5, so the start runs through 0, 5, ... 95 and the furthest noise
    // byte read is index 103. By then the text is already far longer than that.
    if (i % 5 == 0) data.insert(data.end(), noise.begin() + (i % 100), noise.begin() + (i % 100) + 9);
  }
  // Whole lines of 21 or 22 bytes are appended, so the loop usually overshoots the size. The cut
  // brings the sample to exactly the length asked for, often in the middle of a line.
  data.resize(size);
  return data;
}

// The refused names show that a name must match as a whole: "F" is a mere beginning of "Fl", and
// "FlateDecodeX" has one letter too many. In those rows the filter is a filler that is not
// compared.
TEST(EngineNames, PdfNamesAndAbbreviationsInAnyCase) {
  const struct {
    const char* name;
    bool known;
    Filter filter;
  } cases[] = {
      {"FlateDecode", true, Filter::kFlate},     {"Fl", true, Filter::kFlate},
      {"/flatedecode", true, Filter::kFlate},    {"CCF", true, Filter::kCCITTFax},
      {"CCITTFaxDecode", true, Filter::kCCITTFax}, {"AHx", true, Filter::kASCIIHex},
      {"a85", true, Filter::kASCII85},           {"RL", true, Filter::kRunLength},
      {"lzwdecode", true, Filter::kLZW},         {"DCT", true, Filter::kDCT},
      {"JPXDecode", true, Filter::kJPX},         {"JBIG2Decode", true, Filter::kJBIG2},
      {"Crypt", false, Filter::kFlate},          {"", false, Filter::kFlate},
      {"FlateDecodeX", false, Filter::kFlate},   {"F", false, Filter::kFlate},
  };
  for (const auto& c : cases) {
    // Starting from kJBIG2 exposes a ParseFilter that reports success but leaves the filter unset,
    // in each row that expects another filter.
    Filter f = Filter::kJBIG2;
    EXPECT_EQ(ombrel::ParseFilter(c.name, &f), c.known) << c.name;
    if (c.known) {
      EXPECT_EQ(f, c.filter) << c.name;
      // The full name that FilterName gives must itself be one that ParseFilter takes, also when
      // the filter was first found by an abbreviation.
      EXPECT_TRUE(ombrel::ParseFilter(ombrel::FilterName(f), &f));
    }
  }
}

// What independent encoders make of the sample, decoded by every entry point.
TEST(EngineByteFilters, DecodeWhatOtherEncodersMake) {
  const Bytes plain = Sample(70000);
  // The scripts break the text, hex after 64 digits and base 85 at 72 columns, so the decoders
  // have to skip line ends inside the data. They also append the end markers > and ~> themselves,
  // as hexlify and a85encode write none by default.
  const struct {
    Filter filter;
    const char* script;
  } cases[] = {
      {Filter::kFlate,
       "import sys, zlib; sys.stdout.buffer.write(zlib.compress(sys.stdin.buffer.read(), 6))"},
      {Filter::kASCIIHex,
       "import sys, binascii; d = binascii.hexlify(sys.stdin.buffer.read())\n"
       "sys.stdout.buffer.write(b'\\n'.join(d[i:i+64] for i in range(0, len(d), 64)) + b'>')"},
      {Filter::kASCII85,
       "import sys, base64; sys.stdout.buffer.write(base64.a85encode(sys.stdin.buffer.read(), "
       "wrapcol=72) + b'~>')"},
  };
  for (const auto& c : cases) {
    Bytes coded;
    if (!engine_test::RunPython(c.script, plain, &coded)) OMBREL_MISSING("python3 oracle failed");
    Bytes decoded;
    // The helper gives back the result and bytes of decoding. The comparison with the sample then
    // ties them to what Python was given, since entry points that agree could still be wrong
    // together.
    EXPECT_EQ(engine_test::ExpectSameEverywhere(c.filter, DecodeParms(), coded, &decoded), 0)
        << ombrel::FilterName(c.filter);
    EXPECT_TRUE(decoded == plain) << ombrel::FilterName(c.filter);
  }
}

// What Encode makes, read back by qpdf (LZW, RunLength, Flate, the text
// filters) and by every entry point.
TEST(EngineByteFilters, EncodeIsReadByQpdfAndDecodedBack) {
  OMBREL_REQUIRE_PROGRAM("qpdf");
  const Bytes plain = Sample(50000);
  const Filter filters[] = {Filter::kLZW, Filter::kRunLength, Filter::kFlate, Filter::kASCIIHex,
                            Filter::kASCII85};
  for (Filter filter : filters) {
    Bytes coded;
    ASSERT_EQ(ombrel::Encode(filter, ombrel::EncodeParms(), plain.data(), plain.size(), &coded), 0);
    ombrel_test::TempDir dir;
    // FilterName gives the name without its slash, which a PDF name object needs, so it is put in
    // front here.
    ASSERT_TRUE(ombrel_test::WriteFile(
        dir.Path("in.pdf"), ombrel_test::PdfWithStream(coded, std::string("/") + ombrel::FilterName(filter))));
    Bytes fromQpdf;
    // Object 3 has to be the stream in the file that PdfWithStream builds. With
    // --filtered-stream-data qpdf undoes the filter, so its output must be the plain sample and
    // not the coded bytes.
    ASSERT_EQ(ombrel_test::RunCommand("qpdf --show-object=3 --filtered-stream-data " +
                                          dir.Path("in.pdf"),
                                      Bytes(), &fromQpdf),
              0)
        << ombrel::FilterName(filter);
    EXPECT_TRUE(fromQpdf == plain) << ombrel::FilterName(filter);
    Bytes decoded;
    EXPECT_EQ(engine_test::ExpectSameEverywhere(filter, DecodeParms(), coded, &decoded), 0);
    EXPECT_TRUE(decoded == plain) << ombrel::FilterName(filter);
  }
}

// Damaged input must still give what could be decoded, together with kCodecWarning and a count
// that is not zero. The exact count is left open here, as it depends on where the decoder finds
// its way again.
TEST(EngineByteFilters, DamageIsAWarningWithItsCount) {
  const Bytes plain = Sample(30000);
  Bytes flate, lzw;
  ASSERT_EQ(ombrel::Encode(Filter::kFlate, ombrel::EncodeParms(), plain.data(), plain.size(), &flate), 0);
  ASSERT_EQ(ombrel::Encode(Filter::kLZW, ombrel::EncodeParms(), plain.data(), plain.size(), &lzw), 0);
  // The first half lacks both the end of the deflate data and the zlib checksum, while the blocks
  // before the cut can still be decoded.
  Bytes cutFlate(flate.begin(), flate.begin() + flate.size() / 2);
  // A code beyond the table in the middle of the LZW data.
  Bytes badLzw = lzw;
  // Six bytes of 0xFF are 48 one bits. LZW codes have at most 12 bits, so at least three whole
  // codes become all ones wherever the code boundaries fall: 48 - 11 = 37 bits, which hold three
  // codes of 12.
  for (size_t i = lzw.size() / 2; i < lzw.size() / 2 + 6; ++i) badLzw[i] = 0xFF;
  const struct {
    const char* what;
    Filter filter;
    Bytes coded;
  } cases[] = {{"Flate cut in half", Filter::kFlate, cutFlate},
               {"LZW with bad codes", Filter::kLZW, badLzw}};
  for (const auto& c : cases) {
    Bytes decoded;
    ombrel::DecodeInfo info;
    EXPECT_EQ(engine_test::ExpectSameEverywhere(c.filter, DecodeParms(), c.coded, &decoded, &info),
              ombrel::kCodecWarning)
        << c.what;
    EXPECT_GE(info.damaged, 1u) << c.what;
    EXPECT_FALSE(decoded.empty()) << c.what;
  }
  // Undamaged data count nothing.
  ombrel::DecodeInfo info;
  Bytes decoded;
  // This is the same coded data before its bytes were overwritten, so the damage counted above
  // comes from the change and not from what Encode wrote.
  EXPECT_EQ(ombrel::Decode(Filter::kLZW, DecodeParms(), lzw.data(), lzw.size(), &decoded, &info), 0);
  EXPECT_EQ(info.damaged, 0u);
}

// Parameters have to be refused in the same way by Decode and by Decoder::Create, which reports
// the reason through its last argument because it returns null.
TEST(EngineParms, RefusedParametersSayWhy) {
  const Bytes some = {1, 2, 3};
  // Each lambda is called on the spot and changes just a few fields of a default DecodeParms, so a
  // refusal can be traced to them. Colors 0, for example, comes with Predictor 12, and
  // BitsPerComponent 3 with Predictor 2.
  const struct {
    const char* what;
    Filter filter;
    DecodeParms parms;
    DSResult expected;
  } cases[] = {
      {"CCITT Columns 0", Filter::kCCITTFax, [] { DecodeParms p; p.columns = 0; return p; }(),
       ombrel::kBadArgument},
      {"CCITT negative Rows", Filter::kCCITTFax, [] { DecodeParms p; p.rows = -1; return p; }(),
       ombrel::kBadArgument},
      {"Flate Predictor 7", Filter::kFlate, [] { DecodeParms p; p.predictor = 7; return p; }(),
       ombrel::kBadArgument},
      {"Flate Predictor 12 with Colors 0", Filter::kFlate,
       [] { DecodeParms p; p.predictor = 12; p.colors = 0; return p; }(), ombrel::kBadArgument},
      {"LZW Predictor 2 with BitsPerComponent 3", Filter::kLZW,
       [] { DecodeParms p; p.predictor = 2; p.bitsPerComponent = 3; return p; }(), ombrel::kBadArgument},
      {"LZW EarlyChange 2", Filter::kLZW, [] { DecodeParms p; p.earlyChange = 2; return p; }(),
       ombrel::kBadArgument},
      {"JBIG2 globals size without data", Filter::kJBIG2,
       [] { DecodeParms p; p.jbig2GlobalsSize = 4; return p; }(), ombrel::kBadArgument},
  };
  for (const auto& c : cases) {
    Bytes out;
    EXPECT_EQ(ombrel::Decode(c.filter, c.parms, some.data(), some.size(), &out), c.expected) << c.what;
    // Starting at 0, which is not the expected code, proves that Create wrote the reason itself.
    DSResult created = 0;
    EXPECT_EQ(ombrel::Decoder::Create(c.filter, c.parms, &created), nullptr) << c.what;
    EXPECT_EQ(created, c.expected) << c.what;
  }
  Bytes out;
  // The parameters are the defaults here, so the refusal comes from a null pointer given with a
  // size of 5.
  EXPECT_EQ(ombrel::Decode(Filter::kFlate, DecodeParms(), nullptr, 5, &out), ombrel::kBadArgument);
}

// The calls build on each other: reads and seeks share one position, so their order matters to the
// values expected.
TEST(EngineMemoryView, ReadsInPlaceWithTheHostReadRule) {
  const Bytes data = {10, 20, 30, 40, 50};
  ombrel::MemoryView view(data.data(), data.size());
  uint8_t two[2];
  EXPECT_EQ(view.Read(two, 2), 2);
  EXPECT_EQ(two[1], 20);
  uint8_t four[4];
  const int64_t shortRead = view.Read(four, 4);  // 3 remain: nothing is read
  // A short read packs two values into its 64-bit result: the error in the high half and the
  // number of bytes that remained, 5 - 2 = 3, in the low half. The position stays at 2, so a
  // caller can retry with a smaller size.
  EXPECT_EQ(DSHighHalf(shortRead), DS_E_END_OF_DATA);
  EXPECT_EQ(DSLowHalf(shortRead), 3u);
  EXPECT_EQ(view.GetCurPos(), 2);
  int64_t status = 0;
  // Offset 1 and length 4 end exactly at the data's size of 5, the largest window possible from
  // there. The pointer leads into the caller's own bytes, so these must outlive its use.
  const uint8_t* window = view.DirectAccess(DS_SEEK_SET, 1, 4, &status);
  EXPECT_EQ(window, data.data() + 1);  // no copy
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(DSFailed(view.Seek(DS_SEEK_SET, 6)));
  // From 2, the position checked above, this step would land on 0, which the next line accepts.
  // The failure thus relies on the calls in between having moved the position: from offset 1,
  // where the window starts, the step would land on -1.
  EXPECT_TRUE(DSFailed(view.Seek(DS_SEEK_CUR, -2)));
  EXPECT_FALSE(DSFailed(view.Seek(DS_SEEK_END, -5)));
  EXPECT_EQ(view.GetDataSize(), 5);
  EXPECT_EQ(DSHighHalf(view.Write(two, 1)), DS_E_NOT_SUPPORTED);
}

}  // namespace

namespace {

// Damage is counted per call: threads decoding at once each see their own.
TEST(EngineByteFilters, DamageCountsStayWithTheirCall) {
  const Bytes plain = Sample(40000);
  Bytes lzw;
  ASSERT_EQ(ombrel::Encode(Filter::kLZW, ombrel::EncodeParms(), plain.data(), plain.size(), &lzw), 0);
  Bytes bad = lzw;
  // Two bytes are spoiled in every 3000, starting at 1000 to leave the beginning intact. The
  // several separate places give a count above 1, which the assertion below requires.
  for (size_t i = 1000; i < bad.size(); i += 3000) bad[i] = bad[i + 1] = 0xFF;
  ombrel::DecodeInfo alone;
  Bytes out;
  ASSERT_EQ(ombrel::Decode(Filter::kLZW, DecodeParms(), bad.data(), bad.size(), &out, &alone),
            ombrel::kCodecWarning);
  ASSERT_GT(alone.damaged, 1u);
  std::vector<std::thread> threads;
  // The vector has its full size before a thread starts and is not resized later. Each thread
  // writes just its own element, so no lock is needed.
  std::vector<uint32_t> counts(8, 0);
  for (size_t t = 0; t < counts.size(); ++t) {
    // The index t is captured by value because the loop changes it while the thread runs. What is
    // captured by reference lives until after the joins below.
    threads.emplace_back([&, t] {
      for (int round = 0; round < 5; ++round) {
        ombrel::DecodeInfo info;
        Bytes decoded;
        // Half the threads decode undamaged data meanwhile.
        const Bytes& coded = t % 2 ? lzw : bad;
        ombrel::Decode(Filter::kLZW, DecodeParms(), coded.data(), coded.size(), &decoded, &info);
        // Round 0 stores the count and later rounds must repeat it. One that differs stores ~0u,
        // which no later round replaces with a real count, so a single stray value still fails the
        // comparison at the end.
        if (round == 0 || info.damaged != counts[t]) counts[t] = round == 0 ? info.damaged : ~0u;
      }
    });
  }
  // The counts may be read only after the joins, which make the threads' writes visible here.
  for (std::thread& thread : threads) thread.join();
  for (size_t t = 0; t < counts.size(); ++t) EXPECT_EQ(counts[t], t % 2 ? 0u : alone.damaged) << t;
}

}  // namespace

namespace {

// The edges of the text and run-length filters, where the streamed
// decoders must end as the stream functions do.
TEST(EngineByteFilters, TextAndRunLengthEdgesStreamAsTheyDecode) {
  // Some literals are split after a hex escape because the escape would otherwise swallow the
  // letters a to f that follow. In the first run-length case, 2 copies the three bytes abc, 0xfd
  // repeats z 257 - 253 = 4 times, and 0x80 ends the data before the garbage.
  const struct {
    Filter filter;
    const char* text;
    size_t length;  // 0: strlen
    DSResult expected;
  } cases[] = {
      {Filter::kASCIIHex, "48 65\n6c6C 6f>", 0, 0},
      {Filter::kASCIIHex, "4865 6", 0, 0},           // no '>': the data end with the input
      {Filter::kASCIIHex, "48g5x>trailing", 0, 0},   // bad digits count as 0
      {Filter::kASCIIHex, "486>", 0, 0},             // a lone final digit
      {Filter::kASCIIHex, "4\0\x00" "865>", 6, 0},   // NUL is white space
      {Filter::kASCII85, "87cURD]i,\"Ebo80~>", 0, 0},
      {Filter::kASCII85, "z z!!~>", 0, 0},
      {Filter::kASCII85, "87cUR~>after", 0, 0},
      {Filter::kASCII85, "87cURD]", 0, ombrel::kEndOfData},  // no end marker
      {Filter::kASCII85, "~>", 0, 0},
      {Filter::kASCII85, "87cU~", 0, 0},
      {Filter::kRunLength, "\x02" "abc\xfd" "z\x80" "garbage", 0, 0},
      {Filter::kRunLength, "\x02" "ab", 0, ombrel::kEndOfData},  // cut inside a literal
      {Filter::kRunLength, "\x81", 0, ombrel::kEndOfData},       // a run without its byte
      {Filter::kRunLength, "\x00" "a\x81" "b", 0, ombrel::kEndOfData},  // no end-of-data byte
      {Filter::kRunLength, "", 0, ombrel::kEndOfData},
  };
  for (const auto& c : cases) {
    // The white-space case gives its length itself, as strlen would stop after the 4. Its 6 bytes
    // are 4, two NULs, 8, 6 and 5.
    const size_t length = c.length ? c.length : std::strlen(c.text);
    const Bytes coded(c.text, c.text + length);
    EXPECT_EQ(engine_test::ExpectSameEverywhere(c.filter, DecodeParms(), coded), c.expected)
        << ombrel::FilterName(c.filter) << " " << c.text;
  }
  // A long run and long literals into small areas.
  Bytes runs;
  // Even rounds write the length byte 127 and 128 literal bytes, the longest literal there is. Odd
  // rounds write 129 and one byte, a run of 257 - 129 = 128. Each of the 300 rounds thus decodes
  // to 128 bytes, 38400 in total.
  for (int i = 0; i < 300; ++i) {
    runs.push_back(static_cast<uint8_t>(i % 2 ? 129 : 127));
    for (int k = 0; k < (i % 2 ? 1 : 128); ++k) runs.push_back(static_cast<uint8_t>(i + k));
  }
  // 128 is the end-of-data byte. The result 0 depends on it: the empty case above, which has none,
  // ends in kEndOfData.
  runs.push_back(128);
  Bytes decoded;
  EXPECT_EQ(engine_test::ExpectSameEverywhere(Filter::kRunLength, DecodeParms(), runs, &decoded), 0);
  EXPECT_EQ(decoded.size(), 150u * 128 + 150u * 128);
}

}  // namespace

namespace {

// PNG row filters that Python applies (every filter type in turn), under
// Python's zlib; TIFF differencing under our own LZW encoder.
TEST(EngineByteFilters, PredictorsUndoneEverywhere) {
  // Row y gets filter type y % 5, so the 41 rows go through types 0 to 4 repeatedly. Prediction
  // uses the unfiltered row above and the pixel 3 bytes to the left, with zeros outside the
  // picture. The script writes the compressed rows and then the raw picture to one output.
  const std::string script =
      "import sys, zlib\n"
      "w, h, bpp = 97, 41, 3\n"
      "raw = bytes((x * 7 + y * 13 + (x * y) % 17) & 255 for y in range(h) for x in range(w * bpp))\n"
      "def paeth(a, b, c):\n"
      "    p = a + b - c; pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)\n"
      "    return a if pa <= pb and pa <= pc else (b if pb <= pc else c)\n"
      "out = bytearray(); prev = bytes(w * bpp)\n"
      "for y in range(h):\n"
      "    row = raw[y * w * bpp:(y + 1) * w * bpp]; t = y % 5; out.append(t)\n"
      "    for i in range(len(row)):\n"
      "        a = row[i - bpp] if i >= bpp else 0; b = prev[i]; c = prev[i - bpp] if i >= bpp else 0\n"
      "        pred = [0, a, b, (a + b) // 2, paeth(a, b, c)][t]\n"
      "        out.append((row[i] - pred) & 255)\n"
      "    prev = row\n"
      "sys.stdout.buffer.write(zlib.compress(bytes(out)) + raw)\n";
  Bytes both;
  if (!engine_test::RunPython(script, Bytes(), &both)) OMBREL_MISSING("python3 oracle failed");
  // The compressed length is not known beforehand, but the raw picture has 97 * 41 * 3 = 11931
  // bytes, so the two parts are split from the end. These numbers must match w, h and bpp in the
  // script.
  const size_t rawSize = 97 * 41 * 3;
  ASSERT_GT(both.size(), rawSize);
  const Bytes coded(both.begin(), both.end() - rawSize), raw(both.end() - rawSize, both.end());
  DecodeParms parms;
  // With a PNG predictor the type byte in front of each row picks the filter, so the one value 15
  // covers the five types that the script mixes.
  parms.predictor = 15;
  parms.colors = 3;
  parms.columns = 97;
  Bytes decoded;
  ombrel::DecodeInfo info;
  EXPECT_EQ(engine_test::ExpectSameEverywhere(Filter::kFlate, parms, coded, &decoded, &info), 0);
  EXPECT_TRUE(decoded == raw);
  // The count is of decoded bytes, 291 a row, without the filter type byte that makes each coded
  // row 292.
  EXPECT_EQ(info.rowBytes, 97u * 3);
  EXPECT_EQ(info.rowsDecoded, 41u);
  // Cut: the short last row is delivered and the data are a warning.
  const Bytes cut(coded.begin(), coded.end() - 40);
  EXPECT_EQ(engine_test::ExpectSameEverywhere(Filter::kFlate, parms, cut), ombrel::kCodecWarning);
  // TIFF differencing of 16-bit samples under LZW.
  const Bytes samples = Sample(64 * 30 * 2 * 2);
  ombrel_test::MemoryStream in(samples), lzw;
  ASSERT_EQ(LZWEncodePredicted(&lzw, &in, static_cast<int32_t>(samples.size()), 0, 2, 2, 16, 64), 0);
  // These fields repeat the last four arguments given to the encoder, 2, 2, 16 and 64.
  // Differencing is undone correctly only with the same layout.
  DecodeParms tiff;
  tiff.predictor = 2;
  tiff.colors = 2;
  tiff.bitsPerComponent = 16;
  tiff.columns = 64;
  EXPECT_EQ(engine_test::ExpectSameEverywhere(Filter::kLZW, tiff, lzw.Contents(), &decoded), 0);
  EXPECT_TRUE(decoded == samples);
}

}  // namespace

namespace {

// A Decoder at its end gives the stream function's own result (what the
// command line reports) and raises the same damage records as Decode does
// through the stream function, while its end result folds damage into
// kCodecWarning.
TEST(EngineDecoder, CodecResultAndDamageRecordsAreTheStreamFunctions) {
  const Bytes plain = Sample(30000);
  Bytes flate, lzw;
  ASSERT_EQ(ombrel::Encode(Filter::kFlate, ombrel::EncodeParms(), plain.data(), plain.size(), &flate), 0);
  ASSERT_EQ(ombrel::Encode(Filter::kLZW, ombrel::EncodeParms(), plain.data(), plain.size(), &lzw), 0);
  Bytes badLzw = lzw;
  for (size_t i = lzw.size() / 2; i < lzw.size() / 2 + 6; ++i) badLzw[i] = 0xFF;
  Bytes flippedFlate = flate;
  // The xor flips four bits of one byte, so the data keep their length and the damage lies inside
  // them, unlike in the cut case.
  flippedFlate[flate.size() / 3] ^= 0x55;
  // The sample was never filtered as PNG rows, so whatever text falls on a row's first byte is
  // taken as its type. That case therefore compares the decoders with each other and not with the
  // sample.
  DecodeParms png;
  png.predictor = 15;
  png.colors = 3;
  png.columns = 10;
  // 30000 = 1428 * 21 + 12, so the last row has 12 of its 21 bytes.
  DecodeParms tiff;  // rows of 21 bytes: the sample's last row is short
  tiff.predictor = 2;
  tiff.colors = 3;
  tiff.columns = 7;
  // The two results differ by design. For whole data the codec's is 0, while Process returns 1 for
  // having reached the end. For damaged LZW data the codec's is kDamagedDataF4, while Process
  // returns kCodecWarning.
  const struct {
    const char* what;
    Filter filter;
    DecodeParms parms;
    Bytes coded;
    DSResult codecResult;
    DSResult endResult;
  } cases[] = {
      {"whole Flate", Filter::kFlate, DecodeParms(), flate, 0, 1},
      {"Flate cut", Filter::kFlate, DecodeParms(), Bytes(flate.begin(), flate.begin() + flate.size() / 2),
       ombrel::kCodecWarning, ombrel::kCodecWarning},
      {"Flate damaged", Filter::kFlate, DecodeParms(), flippedFlate, ombrel::kCodecWarning,
       ombrel::kCodecWarning},
      {"Flate nothing", Filter::kFlate, DecodeParms(), Bytes(), ombrel::kCodecFailed,
       ombrel::kCodecFailed},
      {"Flate cut, PNG rows", Filter::kFlate, png, Bytes(flate.begin(), flate.begin() + 999),
       ombrel::kCodecWarning, ombrel::kCodecWarning},
      {"LZW, TIFF rows, a short last row", Filter::kLZW, tiff, lzw, ombrel::kDamagedDataF4,
       ombrel::kCodecWarning},
      {"Flate, TIFF rows, a short last row", Filter::kFlate, tiff, flate, ombrel::kCodecWarning,
       ombrel::kCodecWarning},
      {"LZW bad codes", Filter::kLZW, DecodeParms(), badLzw, ombrel::kDamagedDataF4,
       ombrel::kCodecWarning},
      {"ASCII85 without its end", Filter::kASCII85, DecodeParms(), Bytes{'8', '7', 'c', 'U', 'R'},
       ombrel::kEndOfData, ombrel::kEndOfData},
  };
  for (const auto& c : cases) {
    Bytes whole;
    // Decode runs first, as its bytes and damage records are the reference for the Decoder and its
    // output sets the size of the area below.
    const std::vector<std::string> wholeRecords = engine_test::RecordsOf(
        [&] { ombrel::Decode(c.filter, c.parms, c.coded.data(), c.coded.size(), &whole); });
    DSResult created = 0, end = 0;
    const auto decoder = ombrel::Decoder::Create(c.filter, c.parms, &created);
    ASSERT_TRUE(decoder) << c.what;
    EXPECT_EQ(decoder->CodecResult(), 0) << c.what;
    // The 16 spare bytes let a single Process call reach the end instead of stopping for lack of
    // room, and leave a usable area when Decode produced nothing.
    Bytes out(whole.size() + 16);
    size_t used = 0, written = 0;
    const std::vector<std::string> records = engine_test::RecordsOf([&] {
      end = decoder->Process(c.coded.data(), c.coded.size(), &used, out.data(), out.size(),
                             &written, true);
    });
    EXPECT_EQ(end, c.endResult) << c.what;
    EXPECT_EQ(decoder->CodecResult(), c.codecResult) << c.what;
    EXPECT_EQ(Bytes(out.begin(), out.begin() + written), whole) << c.what;
    // The predictor's rows and the codec's end may come in another order.
    std::vector<std::string> sorted = records, wholeSorted = wholeRecords;
    std::sort(sorted.begin(), sorted.end());
    std::sort(wholeSorted.begin(), wholeSorted.end());
    EXPECT_EQ(sorted, wholeSorted) << c.what;
    // Records must appear exactly when the codec's result is not 0. ASCII85 is the exception: its
    // missing end marker gives kEndOfData but no damage record.
    EXPECT_EQ(records.empty(), c.codecResult == 0 || c.filter == Filter::kASCII85) << c.what;
  }
}

}  // namespace
