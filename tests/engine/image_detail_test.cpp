// Decode's additions for callers that are not PDF engines: DecodeChoices
// (JPX palette indices), DecodeDetail (the codec's own result, a JBIG2
// file's pages, its damaged page and the segment its data end inside), the
// RowSink overload (the same bytes and result as the vector, handed on row by
// row), IsJbig2File; and a whole file's damaged page as a warning.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine_helpers.h"
#include "ombrel/decode.h"
#include "stream_builder.h"

namespace {

using engine_test::Bytes;
using ombrel::DecodeChoices;
using ombrel::DecodeDetail;
using ombrel::DecodeInfo;
using ombrel::DecodeParms;
using ombrel::Filter;

constexpr size_t kFileHeader = 13;  // with the page count

// A RowSink that keeps what it is given and checks the order of calls.
class Collected : public ombrel::RowSink {
 public:
  explicit Collected(size_t refuseAfter = SIZE_MAX) : m_refuseAfter(refuseAfter) {}
  bool Begin(const DecodeInfo& layout) override {
    ++begins;
    EXPECT_TRUE(bytes.empty()) << "Begin after bytes";
    this->layout = layout;
    return m_refuseAfter != 0;
  }
  bool Take(const uint8_t* data, size_t size) override {
    EXPECT_EQ(begins, 1) << "bytes before Begin";
    ++takes;
    bytes.insert(bytes.end(), data, data + size);
    return bytes.size() < m_refuseAfter;
  }
  int begins = 0;
  size_t takes = 0;
  DecodeInfo layout;
  Bytes bytes;

 private:
  size_t m_refuseAfter;
};

Bytes Segments(const Bytes& file, bool globals) {
  Bytes picked;
  for (const jbig2_test::SegmentPlace& s : jbig2_test::Segments(file, kFileHeader))
    if (globals ? s.page == 0 : s.page != 0)
      picked.insert(picked.end(), file.begin() + s.start, file.begin() + s.end);
  return picked;
}

TEST(EngineImageDetail, Jbig2FilesTellPagesCutsAndDamage) {
  Bytes annex, bitmap, symbols;
  if (!engine_test::LoadFixture("jbig2/annex-h.jbig2", &annex) ||
      !engine_test::LoadFixture("jbig2/bitmap.jbig2", &bitmap) ||
      !engine_test::LoadFixture("jbig2/bitmap-symbol-global.jbig2", &symbols))
    OMBREL_MISSING("missing JBIG2 fixtures");
  const std::vector<jbig2_test::SegmentPlace> segments = jbig2_test::Segments(annex, kFileHeader);
  ASSERT_GE(segments.size(), 3u);
  const jbig2_test::SegmentPlace& second = segments[1];
  const Bytes cut(annex.begin(), annex.begin() + second.end - 1);
  // Six bytes of the generic region's data changed: the page is decoded,
  // damaged. The same segments as an embedded stream give the same page.
  const std::vector<jbig2_test::SegmentPlace> bitmapSegments = jbig2_test::Segments(bitmap, kFileHeader);
  const jbig2_test::SegmentPlace* region = nullptr;
  for (const jbig2_test::SegmentPlace& s : bitmapSegments)
    if (s.type == 38 || s.type == 39) region = &s;
  ASSERT_NE(region, nullptr);
  Bytes damaged = bitmap;
  for (size_t i = 0; i < 6; ++i) damaged[region->end - region->dataLength / 2 + i] ^= 0x5A;
  Bytes damagedGlobals, damagedStream;
  ASSERT_TRUE(engine_test::SplitJbig2File(damaged, &damagedGlobals, &damagedStream));
  // The symbol file without its global segments, which then come as
  // jbig2Globals.
  const Bytes globals = Segments(symbols, true);
  Bytes bare(symbols.begin(), symbols.begin() + kFileHeader);
  const Bytes rest = Segments(symbols, false);
  bare.insert(bare.end(), rest.begin(), rest.end());

  struct Case {
    const char* what;
    const Bytes& data;
    uint32_t page;
    const Bytes* globals;
    DSResult result;
    bool file, cut;
    uint32_t pages;
    DSResult pageResult;
  } cases[] = {
      {"page 3", annex, 3, nullptr, 0, true, false, 3, 0},
      {"page 4", annex, 4, nullptr, ombrel::kNoSuchPage, true, false, 3, 0},
      {"cut in segment 2", cut, 1, nullptr, ombrel::kCodecWarning, true, true, 1, 0},
      {"damaged region", damaged, 1, nullptr, ombrel::kCodecWarning, true, false, 1,
       ombrel::kCodecWarning},
      {"damaged stream", damagedStream, 1, nullptr, ombrel::kCodecWarning, false, false, 0, 0},
      {"file with globals", bare, 1, &globals, 0, true, false, 1, 0},
      {"file without them", bare, 1, nullptr, ombrel::kCodecWarning, true, false, 1,
       ombrel::kCodecWarning},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DecodeParms parms;
    parms.page = c.page;
    if (c.globals) {
      parms.jbig2Globals = c.globals->data();
      parms.jbig2GlobalsSize = c.globals->size();
    }
    Bytes out;
    DecodeInfo info;
    DecodeDetail detail;
    EXPECT_EQ(ombrel::Decode(Filter::kJBIG2, parms, DecodeChoices(), c.data.data(), c.data.size(),
                             &out, &info, &detail),
              c.result);
    EXPECT_EQ(detail.jbig2File, c.file);
    EXPECT_EQ(ombrel::IsJbig2File(c.data.data(), c.data.size()), c.file);
    EXPECT_EQ(detail.jbig2Cut, c.cut);
    EXPECT_EQ(detail.jbig2Pages, c.pages);
    EXPECT_EQ(detail.jbig2PageResult, c.pageResult);
    EXPECT_FALSE(detail.jbig2GlobalsRefused);
    EXPECT_FALSE(detail.jbig2DataRefused);
    if (c.result == ombrel::kCodecWarning) {
      EXPECT_GE(info.damaged, 1u);
    }
    if (c.cut) {
      EXPECT_EQ(detail.jbig2CutSegment, second.number);
      EXPECT_EQ(detail.jbig2CutHave, second.dataLength - 1u);
      EXPECT_EQ(detail.jbig2CutLength, second.dataLength);
    }
    if (c.result >= 0) {
      EXPECT_EQ(out.size(), info.rowBytes * info.height);
    }
    // The same through a RowSink, and through the plain call.
    Collected sink;
    DecodeInfo sinkInfo;
    EXPECT_EQ(ombrel::Decode(Filter::kJBIG2, parms, DecodeChoices(), c.data.data(), c.data.size(),
                             &sink, &sinkInfo, nullptr),
              c.result);
    EXPECT_TRUE(sink.bytes == out);
    EXPECT_EQ(sink.begins, c.result < 0 ? 0 : 1);
    EXPECT_EQ(sink.layout.rowBytes, c.result < 0 ? 0u : info.rowBytes);
    EXPECT_EQ(sinkInfo.damaged, info.damaged);
    Bytes plain;
    EXPECT_EQ(ombrel::Decode(Filter::kJBIG2, parms, c.data.data(), c.data.size(), &plain), c.result);
    EXPECT_TRUE(plain == out);
  }
  // The damaged page is the damaged stream's page; the bare file with its
  // globals the whole file's.
  Bytes fromFile, fromStream, whole, fromBare;
  ombrel::Decode(Filter::kJBIG2, DecodeParms(), damaged.data(), damaged.size(), &fromFile);
  ombrel::Decode(Filter::kJBIG2, DecodeParms(), damagedStream.data(), damagedStream.size(),
                 &fromStream);
  EXPECT_TRUE(fromFile == fromStream);
  DecodeParms withGlobals;
  withGlobals.jbig2Globals = globals.data();
  withGlobals.jbig2GlobalsSize = globals.size();
  ASSERT_EQ(ombrel::Decode(Filter::kJBIG2, DecodeParms(), symbols.data(), symbols.size(), &whole), 0);
  ASSERT_EQ(ombrel::Decode(Filter::kJBIG2, withGlobals, bare.data(), bare.size(), &fromBare), 0);
  EXPECT_TRUE(whole == fromBare);
}

TEST(EngineImageDetail, JpxPaletteIndicesAndTheCodecsResult) {
  OMBREL_REQUIRE_PROGRAM(ombrel_test::Python());
  Bytes indexed, layers;
  if (!engine_test::LoadFixture("jpeg2000/indexed-small.jp2", &indexed) ||
      !engine_test::LoadFixture("jpeg2000/layers5-res5.jp2", &layers))
    OMBREL_MISSING("missing JPEG 2000 fixtures");
  // Pillow reads the file's index values.
  Bytes indices;
  ASSERT_TRUE(engine_test::RunPython(
      "import io, sys; from PIL import Image\n"
      "sys.stdout.buffer.write(Image.open(io.BytesIO(sys.stdin.buffer.read())).tobytes())\n",
      indexed, &indices));
  ASSERT_EQ(indices.size(), 6u);
  const Bytes cut(layers.begin(), layers.begin() + layers.size() / 2);
  struct Case {
    const char* what;
    const Bytes& data;
    bool indices;
    DSResult result, codecResult;
    uint32_t components;
  } cases[] = {
      {"palette applied", indexed, false, 0, ombrel::kImageSuccess, 3},
      {"palette indices", indexed, true, 0, ombrel::kImageSuccess, 1},
      {"no palette", layers, true, 0, ombrel::kImageSuccess, 3},
      {"cut", cut, false, ombrel::kCodecWarning, ombrel::kCodecWarning, 3},
      {"cut, indices asked", cut, true, ombrel::kCodecWarning, ombrel::kCodecWarning, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DecodeChoices choices;
    choices.jpxPaletteIndices = c.indices;
    Bytes out;
    DecodeInfo info;
    DecodeDetail detail;
    EXPECT_EQ(ombrel::Decode(Filter::kJPX, DecodeParms(), choices, c.data.data(), c.data.size(),
                             &out, &info, &detail),
              c.result);
    EXPECT_EQ(detail.codecResult, c.codecResult);
    EXPECT_EQ(info.components, c.components);
    EXPECT_EQ(info.bitsPerComponent, 8u);
    EXPECT_EQ(out.size(), info.rowBytes * info.height);
    if (c.indices && &c.data == &indexed) {
      EXPECT_TRUE(out == indices);
    }
    Collected sink;
    DecodeInfo sinkInfo;
    EXPECT_EQ(ombrel::Decode(Filter::kJPX, DecodeParms(), choices, c.data.data(), c.data.size(),
                             &sink, &sinkInfo, &detail),
              c.result);
    EXPECT_EQ(detail.codecResult, c.codecResult);
    EXPECT_TRUE(sink.bytes == out);
    EXPECT_EQ(sink.begins, 1);
    EXPECT_EQ(sink.layout.components, c.components);
    EXPECT_EQ(sinkInfo.rowsDecoded, info.rowsDecoded);
  }
  // Without choices the palette is applied, as the plain call does.
  Bytes plain, chosen;
  ASSERT_EQ(ombrel::Decode(Filter::kJPX, DecodeParms(), indexed.data(), indexed.size(), &plain), 0);
  ASSERT_EQ(ombrel::Decode(Filter::kJPX, DecodeParms(), DecodeChoices(), indexed.data(),
                           indexed.size(), &chosen, nullptr, nullptr),
            0);
  EXPECT_TRUE(plain == chosen);
}

TEST(EngineImageDetail, RowSinksThatRefuseAndFiltersDecodedWhole) {
  Bytes layers, bitmap;
  if (!engine_test::LoadFixture("jpeg2000/layers5-res5.jp2", &layers) ||
      !engine_test::LoadFixture("jbig2/bitmap.jbig2", &bitmap))
    OMBREL_MISSING("missing fixtures");
  // A sink that refuses at once, or after some bytes: DS_E_IO, and no more bytes.
  for (const Bytes* data : {&layers, &bitmap}) {
    const Filter filter = data == &layers ? Filter::kJPX : Filter::kJBIG2;
    for (size_t after : {size_t(0), size_t(1000)}) {
      Collected sink(after);
      EXPECT_EQ(ombrel::Decode(filter, DecodeParms(), DecodeChoices(), data->data(), data->size(),
                               &sink, nullptr, nullptr),
                DS_E_IO);
      EXPECT_LE(sink.bytes.size(), after + 50 * 3 * 119);
    }
  }
  // An embedded stream's page comes row by row; a sink that refuses leaves
  // JBIG2Decode's own result and the layout as they are over memory.
  Bytes globals, stream;
  ASSERT_TRUE(engine_test::SplitJbig2File(bitmap, &globals, &stream));
  DecodeParms parms;
  parms.jbig2Globals = globals.data();
  parms.jbig2GlobalsSize = globals.size();
  Bytes whole;
  DecodeInfo wholeInfo;
  DecodeDetail wholeDetail;
  ASSERT_EQ(ombrel::Decode(Filter::kJBIG2, parms, DecodeChoices(), stream.data(), stream.size(),
                           &whole, &wholeInfo, &wholeDetail),
            0);
  ASSERT_GT(wholeInfo.height, 1u);
  for (size_t after : {SIZE_MAX, size_t(0), size_t(1), whole.size() / 2}) {
    SCOPED_TRACE(after);
    Collected sink(after);
    DecodeInfo info;
    DecodeDetail detail;
    EXPECT_EQ(ombrel::Decode(Filter::kJBIG2, parms, DecodeChoices(), stream.data(), stream.size(),
                             &sink, &info, &detail),
              after == SIZE_MAX ? 0 : DS_E_IO);
    EXPECT_EQ(detail.codecResult, wholeDetail.codecResult);
    EXPECT_EQ(info.width, wholeInfo.width);
    EXPECT_EQ(info.height, wholeInfo.height);
    EXPECT_EQ(info.rowsDecoded, wholeInfo.rowsDecoded);
    EXPECT_EQ(info.damaged, wholeInfo.damaged);
    EXPECT_EQ(sink.begins, 1);
    EXPECT_EQ(sink.layout.rowBytes, wholeInfo.rowBytes);
    if (after == SIZE_MAX) {
      EXPECT_TRUE(sink.bytes == whole);
      EXPECT_EQ(sink.takes, size_t{wholeInfo.height});
    } else {
      EXPECT_TRUE(Bytes(whole.begin(), whole.begin() + sink.bytes.size()) == sink.bytes);
      EXPECT_LT(sink.bytes.size(), whole.size());
    }
  }
  // A filter without rows of its own (Flate) is decoded whole and handed on;
  // a failure gives no Begin.
  const Bytes hello = ombrel_test::ToBytes("hello world");
  Bytes text;
  ASSERT_EQ(ombrel::Encode(Filter::kFlate, ombrel::EncodeParms(), hello.data(), hello.size(), &text), 0);
  Collected sink;
  EXPECT_EQ(ombrel::Decode(Filter::kFlate, DecodeParms(), DecodeChoices(), text.data(), text.size(),
                           &sink, nullptr, nullptr),
            0);
  EXPECT_EQ(ombrel_test::ToString(sink.bytes), "hello world");
  EXPECT_EQ(sink.begins, 1);
  Collected none;
  const Bytes noise = {1, 2, 3};
  EXPECT_LT(ombrel::Decode(Filter::kJPX, DecodeParms(), DecodeChoices(), noise.data(), noise.size(),
                           &none, nullptr, nullptr),
            0);
  EXPECT_EQ(none.begins, 0);
  EXPECT_EQ(ombrel::Decode(Filter::kJPX, DecodeParms(), DecodeChoices(), noise.data(), noise.size(),
                           static_cast<ombrel::RowSink*>(nullptr), nullptr, nullptr),
            ombrel::kBadArgument);
}

TEST(EngineImageDetail, WhatIsAJbig2File) {
  const Bytes header = {0x97, 0x4A, 0x42, 0x32, 0x0D, 0x0A, 0x1A, 0x0A};
  Bytes longer = header;
  longer.push_back(1);
  Bytes changed = header;
  changed[3] = 0x33;
  const struct {
    const Bytes data;
    bool file;
  } cases[] = {{header, true}, {longer, true}, {Bytes(header.begin(), header.end() - 1), false},
               {changed, false}, {Bytes(), false}};
  for (const auto& c : cases) EXPECT_EQ(ombrel::IsJbig2File(c.data.data(), c.data.size()), c.file);
  EXPECT_FALSE(ombrel::IsJbig2File(nullptr, 8));
}

}  // namespace
