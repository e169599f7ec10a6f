// Decompress_CCITT_2, Decompress_CCITT and Compress_CCITT between streams.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "ccitt_helpers.h"

namespace {

using ccitt_test::Bitmap;
using ombrel_test::Bytes;
using ombrel_test::FailingStream;
using ombrel_test::MemoryStream;
// Runs the CCITT functions from stream to stream and checks both their output and their result
// codes. BigPage codes one dithered page with Compress_CCITT and keeps pixels and code together,
// so tests that use it depend on that first coding. Around it are round trips over the coding
// parameters, cut input, refused widths, and failures injected into streams and allocations.
typedef DSCCITTCodec C;

struct Page {
  Bitmap image;
  Bytes whiteIsOne;  // the rows as the functions take and give them
  Bytes g4;          // T.6 coded, with EOFB
};

const Page& BigPage() {
  // Made on the first call and shared after that; a coding failure is reported in whichever test
  // calls first.
  static const Page page = [] {
    Page p;
    // 1728 pixels fill 216 bytes exactly, so there are no pad bits and these rows can be compared
    // without masking.
    p.image = ccitt_test::Dithered(1728, 700);
    p.whiteIsOne = ccitt_test::Inverted(p.image.rows);
    MemoryStream in(p.whiteIsOne), out;
    EXPECT_EQ(Compress_CCITT(&out, &in, 1728, 700, -1, 0, 0, 1), 0);
    p.g4 = out.Contents();
    return p;
  }();
  return page;
}

TEST(CcittStreams, DecodeInPiecesOfTheAreaSize) {
  const Page& page = BigPage();
  // These two checks guard the premise of the test: a smaller page would fit in one piece and
  // never cross a piece boundary.
  ASSERT_GT(page.g4.size(), 3u * 16384);  // several input pieces
  ASSERT_GT(page.whiteIsOne.size(), 16384u);  // several output pieces
  MemoryStream in(page.g4), out;
  EXPECT_EQ(Decompress_CCITT(&out, &in, -1, 0, 0, 1728, 700, 1, 0), 0);
  Bytes decoded = out.Contents();
  EXPECT_TRUE(decoded == page.whiteIsOne);  // the EOFB adds no row
  // The same through the codec in one piece.
  ccitt_test::Job job;
  job.flags = C::fDecAlign8 | C::fNoEOLSearch;
  job.k = -1;
  job.columns = 1728;
  EXPECT_TRUE(ccitt_test::DecodeWith(page.g4, job).output == decoded);

  // BlackIs1 inverts every pixel.
  MemoryStream in2(page.g4), out2;
  EXPECT_EQ(Decompress_CCITT(&out2, &in2, -1, 0, 0, 1728, 700, 1, 1), 0);
  EXPECT_TRUE(ccitt_test::Inverted(out2.Contents()) == decoded);

  // A part of a larger stream.
  Bytes framed = ombrel_test::RandomBytes(33, 5);
  framed.insert(framed.end(), page.g4.begin(), page.g4.end());
  MemoryStream in3(framed), out3;
  // Offset 33 steps over the random bytes and the length covers just the coded data, so the result
  // must be the same page.
  EXPECT_EQ(Decompress_CCITT_2(&out3, &in3, 33, static_cast<int64_t>(page.g4.size()), -1, 0, 0, 1728,
                               700, 1, 0), 0);
  EXPECT_TRUE(out3.Contents() == decoded);
}

TEST(CcittStreams, RoundTripsEveryCodingThroughTheStreams) {
  // 300 pixels take 38 bytes, leaving 4 pad bits that Inverted may set, hence the masking below.
  Bitmap image = ccitt_test::Dithered(300, 90);
  const Bytes rows = ccitt_test::Inverted(image.rows);
  for (int32_t k : {-1, 0, 2}) {
    for (int32_t eol : {0, 1}) {
      for (int32_t align : {0, 1}) {
        for (int32_t eob : {0, 1}) {
          SCOPED_TRACE(std::to_string(k) + " " + std::to_string(eol) + std::to_string(align) + std::to_string(eob));
          MemoryStream in(rows), coded;
          // Without EndOfBlock the coding ends with the input, once all rows are done.
          ASSERT_EQ(Compress_CCITT(&coded, &in, 300, 90, k, eol, align, eob), 0);
          MemoryStream in2(coded.Contents()), out;
          ASSERT_EQ(Decompress_CCITT(&out, &in2, k, eol, align, 300, 90, eob, 0), 0);
          Bytes decoded = out.Contents();
          ASSERT_GE(decoded.size(), rows.size());
          // Some codings may give rows beyond the 90 put in; only those 90 are compared.
          decoded.resize(rows.size());
          EXPECT_EQ(ccitt_test::MaskPadding(decoded, 300), ccitt_test::MaskPadding(rows, 300));
        }
      }
    }
  }
  // K = 0 with EndOfBlock gives back exactly the rows.
  MemoryStream in(rows), coded;
  ASSERT_EQ(Compress_CCITT(&coded, &in, 300, 90, 0, 0, 0, 1), 0);
  MemoryStream in2(coded.Contents()), out;
  ASSERT_EQ(Decompress_CCITT(&out, &in2, 0, 0, 0, 300, 90, 1, 0), 0);
  // No resize here, so an extra row would fail the comparison.
  EXPECT_EQ(ccitt_test::MaskPadding(out.Contents(), 300), ccitt_test::MaskPadding(rows, 300));
}

TEST(CcittStreams, EmptyAndShortInput) {
  // Length 0: one read of 0 bytes, nothing written.
  FailingStream in(Bytes(), FailingStream::kRead, 0);
  MemoryStream out;
  EXPECT_EQ(Decompress_CCITT(&out, &in, -1, 0, 0, 1728, 0, 1, 0), 0);
  EXPECT_EQ(in.calls[FailingStream::kRead], 1);
  EXPECT_EQ(out.Size(), 0u);
  // Coded data ending inside a row: the complete rows only, and fewer rows
  // than Rows asks for are the warning (without Rows, the end is no damage).
  Bytes cut(BigPage().g4.begin(), BigPage().g4.begin() + 1000);
  for (int32_t rows : {700, 0}) {
    MemoryStream in2(cut), out2;
    EXPECT_EQ(Decompress_CCITT(&out2, &in2, -1, 0, 0, 1728, rows, 1, 0), rows ? ombrel::kDamagedDataF4 : 0);
    EXPECT_GT(out2.Size(), 0u);
    EXPECT_EQ(out2.Size() % 216, 0u);
    EXPECT_TRUE(std::equal(out2.Data(), out2.Data() + out2.Size(), BigPage().whiteIsOne.begin()));
  }
  // A length beyond the data fails with the end-of-data code.
  MemoryStream in3(cut), out3;
  EXPECT_EQ(Decompress_CCITT_2(&out3, &in3, 0, 5000, -1, 0, 0, 1728, 700, 1, 0), DS_E_END_OF_DATA);
  // The coder runs out of rows before the end codes.
  MemoryStream in4(Bytes(216 * 3, 0xFF)), out4;
  EXPECT_EQ(Compress_CCITT(&out4, &in4, 1728, 4, 0, 0, 0, 1), ombrel::kCodecFailedF4);
  MemoryStream in5(Bytes(216 * 3 + 100, 0xFF)), out5;
  EXPECT_EQ(Compress_CCITT(&out5, &in5, 1728, 4, 0, 0, 0, 0), ombrel::kCodecFailedF4);
}

// Damaged data decode as far as they go, with the same bytes as always, and
// the warning result; every place is reported once to the debug sink.
// Clean data, also data that end without RTC or EOFB, decode with 0.
TEST(CcittStreams, DamageGivesTheWarning) {
  struct Sink {
    std::vector<std::string> messages;
    Sink() {
      SetDebugSink([](const char* text, void* user) { static_cast<Sink*>(user)->messages.push_back(text); }, this);
    }
    ~Sink() { SetDebugSink(nullptr, nullptr); }
  };
  const Page& page = BigPage();
  Bytes cut(page.g4.begin(), page.g4.begin() + page.g4.size() / 2);  // no EOFB
  Bytes hit = page.g4;
  for (size_t i = 100; i < hit.size(); i += 997) hit[i] ^= 0x24;
  struct Case {
    const char* name;
    Bytes coded;
    int32_t k;
    int32_t rows;
    bool damaged;
  };
  // (Random bytes decode to rows that never end: no row count is given.)
  const Case kCases[] = {{"clean", page.g4, -1, 700, false},
                         {"cut short, no Rows", cut, -1, 0, false},
                         {"bytes hit", hit, -1, 700, true},
                         {"random, K=-1", ombrel_test::RandomBytes(3000, 3), -1, 0, true},
                         {"random, K=0", ombrel_test::RandomBytes(3000, 4), 0, 0, true},
                         {"random, K=1", ombrel_test::RandomBytes(3000, 5), 1, 0, true}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    MemoryStream in(c.coded), out;
    std::vector<std::string> messages;
    DSResult r;
    {
      Sink sink;
      r = Decompress_CCITT(&out, &in, c.k, 0, 0, 1728, c.rows, 1, 0);
      messages = sink.messages;
    }
    EXPECT_EQ(r, c.damaged ? ombrel::kDamagedDataF4 : 0);
    EXPECT_FALSE(ombrel::IsFailure(r));
    // The same bytes as the codec gives on its own.
    ccitt_test::Job job;
    job.flags = C::fDecAlign8 | C::fNoEOLSearch;
    job.k = c.k;
    job.columns = 1728;
    auto direct = ccitt_test::DecodeWith(c.coded, job);
    size_t whole = direct.output.size() / 216 * 216;  // the stream function writes whole rows only
    EXPECT_TRUE(Bytes(direct.output.begin(), direct.output.begin() + whole) == out.Contents());
    if (!c.damaged) {
      EXPECT_TRUE(messages.empty());
      continue;
    }
    ASSERT_FALSE(messages.empty());
    uint64_t last = 0;
    for (size_t i = 0; i < messages.size(); ++i) {
      unsigned long long byte = 0;
      ASSERT_EQ(std::sscanf(messages[i].c_str(), "damage: CCITT at byte %llu:", &byte), 1) << messages[i];
      EXPECT_LT(byte, c.coded.size());
      if (i > 0) {
        EXPECT_GT(byte, last);  // one message per place
      }
      last = byte;
    }
  }
}

// The codec counts what it reports, and the plain twins count the same.
TEST(CcittStreams, DamageCountOfTheCodec) {
  Bytes junk = ombrel_test::RandomBytes(2000, 8);
  DSCCITTCodec codec;
  codec.SetFlags(C::fDecAlign8 | C::fNoEOLSearch, 0);
  codec.SetPDFnK(-1);
  codec.SetSize(1728, 0);
  codec.PreDecode();
  codec.SetSrcBuffer(junk.data(), static_cast<uint32_t>(junk.size()));
  Bytes out(1 << 20);
  codec.SetDstBuffer(out.data(), static_cast<uint32_t>(out.size()));
  EXPECT_EQ(codec.DamageCount(), 0u);
  while (codec.Decode() == 2) codec.SetDstBuffer(out.data(), static_cast<uint32_t>(out.size()));
  EXPECT_GT(codec.DamageCount(), 0u);
  const uint32_t count = codec.DamageCount();
  codec.PreDecode();  // a new image starts from 0
  EXPECT_EQ(codec.DamageCount(), 0u);
  EXPECT_GT(count, 0u);
}

TEST(CcittStreams, RefusesUnusableWidthsBeforeAllocating) {
  for (int64_t columns : {int64_t{0}, int64_t{-1}, int64_t{C::kMaxColumns} + 1, int64_t{0xFFFFFFFF}}) {
    MemoryStream in(BigPage().g4), out;
    int64_t before = morvane::AllocationCount();
    EXPECT_EQ(Decompress_CCITT(&out, &in, -1, 0, 0, static_cast<int32_t>(columns), 10, 1, 0),
              ombrel::kCodecFailedF4);
    EXPECT_EQ(Compress_CCITT(&out, &in, static_cast<uint32_t>(columns), 10, -1, 0, 0, 1),
              ombrel::kCodecFailedF4);
    EXPECT_LE(morvane::AllocationCount() - before, 4);  // only the codecs' own parts and first lists
    EXPECT_EQ(out.Size(), 0u);
  }
}

TEST(CcittStreams, PassesStreamFailuresOn) {
  const Page& page = BigPage();
  for (FailingStream::Kind kind : {FailingStream::kSeek, FailingStream::kRead}) {
    for (int n : {1, 2}) {
      if (kind == FailingStream::kSeek && n == 2) continue;
      // `n` picks the call of that kind that fails, counted from 1.
      FailingStream in(page.g4, kind, n);
      MemoryStream out;
      EXPECT_EQ(Decompress_CCITT(&out, &in, -1, 0, 0, 1728, 700, 1, 0), DS_E_IO);
      FailingStream in2(page.whiteIsOne, kind, n);
      MemoryStream out2;
      EXPECT_EQ(Compress_CCITT(&out2, &in2, 1728, 700, -1, 0, 0, 1), DS_E_IO);
      // When the first seek or read fails, nothing can have been coded yet. With the second read,
      // output from the first piece may already be written.
      if (n == 1) {
        EXPECT_EQ(out.Size() + out2.Size(), 0u);
      }
    }
  }
  for (int n : {1, 2}) {
    MemoryStream in(page.g4), in2(page.whiteIsOne);
    FailingStream out(Bytes(), FailingStream::kWrite, n), out2(Bytes(), FailingStream::kWrite, n);
    EXPECT_EQ(Decompress_CCITT(&out, &in, -1, 0, 0, 1728, 700, 1, 0), DS_E_IO);
    EXPECT_EQ(Compress_CCITT(&out2, &in2, 1728, 700, -1, 0, 0, 1), DS_E_IO);
    // Decoded output leaves in pieces of 16384 bytes: a failing first write leaves 0 bytes, a
    // failing second one leaves 16384.
    EXPECT_EQ(out.Size(), (n - 1) * 16384u);
  }
}

TEST(CcittStreams, AllocationFailures) {
  Bitmap image = ccitt_test::Dithered(1728, 40);
  const Bytes rows = ccitt_test::Inverted(image.rows);
  MemoryStream in0(rows), coded;
  ASSERT_EQ(Compress_CCITT(&coded, &in0, 1728, 40, -1, 0, 0, 1), 0);
  // Fails each allocation in turn. Once n is past the last one made, nothing fires and the call
  // must succeed.
  for (int64_t n = 1; n < 12; ++n) {
    for (bool decode : {true, false}) {
      MemoryStream in(decode ? coded.Contents() : rows), out;
      ASSERT_EQ(out.Create(0, 1 << 20), 0);  // the output stream needs no more memory
      // Set only when both streams are ready, so that n counts from the codec call on.
      morvane::FailNthAllocation(n);
      DSResult r = decode ? Decompress_CCITT(&out, &in, -1, 0, 0, 1728, 40, 1, 0)
                          : Compress_CCITT(&out, &in, 1728, 40, -1, 0, 0, 1);
      bool fired = morvane::AllocationFailureFired();
      morvane::FailNthAllocation(0);
      EXPECT_EQ(r, fired ? ombrel::kNoMemoryF4 : 0) << n << " " << decode;
    }
  }
}

}  // namespace

namespace {

// The pixel ceiling bounds what decoding writes: stated rows past it fail at
// once, rows the data hold past it fail when met (the rows below it stay
// written), and an image at the ceiling exactly decodes whole.
TEST(CcittStreams, PixelCeiling) {
  struct Ceiling {
    explicit Ceiling(uint64_t pixels) { ombrel::SetCcittPixelCeiling(pixels); }
    ~Ceiling() { ombrel::SetCcittPixelCeiling(ombrel::kDefaultCcittPixelCeiling); }
  };
  EXPECT_EQ(ombrel::CcittPixelCeiling(), uint64_t{1} << 31);
  const Page& page = BigPage();
  const uint64_t pixels = 1728 * 700;
  const struct {
    uint64_t ceiling;
    int32_t rows;
    DSResult result;
    size_t bytes;  // at most this many written
  } cases[] = {
      {pixels, 700, 0, page.whiteIsOne.size()},
      {pixels, 0, 0, page.whiteIsOne.size()},
      {pixels - 1, 700, ombrel::kImageTooLarge, 0},
      {pixels - 1, 0, ombrel::kImageTooLarge, page.whiteIsOne.size() - 216},
      {1728 * 100, 0, ombrel::kImageTooLarge, 216 * 100},
      {1, 0, ombrel::kImageTooLarge, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.ceiling) + " " + std::to_string(c.rows));
    Ceiling ceiling(c.ceiling);
    MemoryStream in(page.g4), out;
    EXPECT_EQ(Decompress_CCITT(&out, &in, -1, 0, 0, 1728, c.rows, 1, 0), c.result);
    EXPECT_LE(out.Size(), c.bytes);
    if (c.result == 0) EXPECT_EQ(out.Contents(), page.whiteIsOne);
    EXPECT_TRUE(std::equal(out.Data(), out.Data() + out.Size(), page.whiteIsOne.begin()));
  }
  // A wrong width on a long stream stops at the ceiling (a small one here,
  // to keep the test's memory small).
  Ceiling ceiling(uint64_t{1} << 24);
  MemoryStream in(page.g4), out;
  EXPECT_EQ(Decompress_CCITT(&out, &in, -1, 0, 0, 99999999, 0, 1, 0), ombrel::kImageTooLarge);
  EXPECT_LE(out.Size(), (uint64_t{1} << 24) / 8);
}

}  // namespace
