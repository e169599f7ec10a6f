// Raw, repeated, quoted and hexadecimal writing of DBuffer.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "buffer_test_util.h"
#include "ombrel/buffer.h"
#include "test_support.h"

using buffer_test::Contents;
using ombrel_test::Bytes;
using ombrel_test::FailingStream;

namespace {

// The contents are returned even when `expected` is an error, so a test can also state what a
// failed call left behind.
std::string Written(const std::function<DSResult(DBuffer&)>& write, DSResult expected = 0) {
  DMemBuffer buffer(16);
  EXPECT_EQ(write(buffer), expected);
  return Contents(buffer);
}

// Every write of `operation` failing in turn: the operation returns the
// code, stops at once, and what it wrote is a prefix of its full output.
void ExpectStopsAtEachFailure(const std::function<DSResult(DBuffer&)>& operation) {
  std::string full;
  int writes = 0;
  {
    // Failure number 0 lets every write succeed; this run supplies the full text and the number of
    // writes to go through. The operation runs again for each of them, so it must give the same
    // output every time.
    FailingStream stream(Bytes(), FailingStream::kWrite, 0);
    DBuffer buffer(&stream, 0);
    ASSERT_EQ(operation(buffer), 0);
    full = stream.Text();
    writes = stream.calls[FailingStream::kWrite];
  }
  // Write number n fails. A call count of exactly n shows that nothing was written or retried
  // after it. For 150 repeated characters there are three writes, so n runs from 1 to 3.
  for (int n = 1; n <= writes; ++n) {
    FailingStream stream(Bytes(), FailingStream::kWrite, n, DS_E_IO);
    DBuffer buffer(&stream, 0);
    EXPECT_EQ(operation(buffer), DS_E_IO) << n;
    EXPECT_EQ(stream.calls[FailingStream::kWrite], n);
    EXPECT_EQ(full.compare(0, stream.Text().size(), stream.Text()), 0) << n;
  }
}

TEST(DBufferWrite, RawTextAndLines) {
  EXPECT_EQ(Written([](DBuffer& b) { return b.Write("abc", -1); }), "abc");
  // A null text is not an error: the result is 0 and nothing is written. The cast selects the text
  // form of Write.
  EXPECT_EQ(Written([](DBuffer& b) { return b.Write(static_cast<const char*>(nullptr), -1); }), "");
  EXPECT_EQ(Written([](DBuffer& b) { return b.Write("abcdef", 2); }), "ab");
  const unsigned char raw[] = {0, 1, 0xFF};
  // With an explicit length a zero byte is data, so the expected string needs its length as well.
  EXPECT_EQ(Written([&](DBuffer& b) { return b.Write(raw, 3); }), std::string("\0\1\xFF", 3));
  EXPECT_EQ(Written([](DBuffer& b) { return b.WriteLn("xy", -1); }), "xy\n");
  // The byte overload writes the bytes too, then the line feed.
  EXPECT_EQ(Written([&](DBuffer& b) { return b.WriteLn(raw, 3); }), std::string("\0\1\xFF\n", 4));
  EXPECT_EQ(Written([](DBuffer& b) { return b.WR_newline(); }), "\n");
  ExpectStopsAtEachFailure([](DBuffer& b) { return b.WriteLn("xy", -1); });
}

TEST(DBufferWrite, RepeatedCharacters) {
  // The values lie on both sides of the two borders, 4 to 5 and 64 to 65, plus the empty run.
  for (uint32_t n : {0u, 1u, 4u, 5u, 64u, 65u, 200u}) {
    EXPECT_EQ(Written([&](DBuffer& b) { return b.Write('z', n); }), std::string(n, 'z'));
    // Short runs byte by byte, longer ones in pieces of 64.
    FailingStream stream(Bytes(), FailingStream::kWrite, 0);
    DBuffer buffer(&stream, 0);
    ASSERT_EQ(buffer.Write('z', n), 0);
    // Four characters take 4 writes but five take 1; 65 take 2 and 200 take (200 + 63) / 64 = 4.
    EXPECT_EQ(stream.calls[FailingStream::kWrite], static_cast<int>(n <= 4 ? n : (n + 63) / 64));
  }
  ExpectStopsAtEachFailure([](DBuffer& b) { return b.Write('z', 150); });
}

// Line feed, carriage return and form feed get letter escapes. Tab, backspace, other control
// characters and bytes from 0x80 up change only with the octal flag, to three digits: 0xE9 is 3*64
// + 5*8 + 1, so \351. The fixed three digits keep a following digit from being read as part of the
// code. 0x7F stays raw.
TEST(DBufferWrite, QuoteString) {
  struct Case {
    std::string in;
    int parentheses, octal;
    std::string out;
  } cases[] = {
      {"a(\n\xE9", 1, 1, "(a\\(\\n\\351)"},
      {"\xE9\t\r", 0, 0, "\xE9\t\\r"},
      {"\t\b\f\x01\x1F\x7F\x80\xFF", 1, 1, "(\\011\\010\\f\\001\\037\x7F\\200\\377)"},
      {"\\()", 1, 0, "(\\\\\\(\\))"},
      {"plain text", 0, 1, "plain text"},
      {"", 1, 1, "()"},
      {std::string("a\0b", 3), 1, 1, "(a\\000b)"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Written([&](DBuffer& b) {
                return b.QuoteString(c.in.data(), static_cast<int32_t>(c.in.size()), c.parentheses,
                                     c.octal);
              }),
              c.out)
        << c.in;
  // Unlike in Write, a length of -1 does not mean "up to the terminator": the string counts as
  // empty.
  EXPECT_EQ(Written([](DBuffer& b) { return b.QuoteString("abc", -1, 1, 1); }), "()");
  ExpectStopsAtEachFailure([](DBuffer& b) { return b.QuoteString("a(b)\xE9z", 6, 1, 1); });
}

TEST(DBufferWrite, Hexadecimal) {
  unsigned char bytes[] = {0x01, 0xAB, 0x5F};
  EXPECT_EQ(Written([&](DBuffer& b) { return b.QuoteHexString(bytes, 2, 1); }), "<01AB>");
  EXPECT_EQ(Written([&](DBuffer& b) { return b.QuoteHexString(bytes, 3, 0); }), "01AB5F");
  EXPECT_EQ(Written([&](DBuffer& b) { return b.QuoteHexString(nullptr, 0, 1); }), "<>");
  EXPECT_EQ(Written([&](DBuffer& b) { return b.WriteHex(bytes, 3); }), "01AB5F");
  // The order of the bytes is reversed, not the two digits within a byte.
  EXPECT_EQ(Written([&](DBuffer& b) { return b.WriteHexR(bytes, 3); }), "5FAB01");
  // Null data writes nothing and succeeds, even with a length of 3.
  EXPECT_EQ(Written([&](DBuffer& b) { return b.WriteHex(nullptr, 3); }), "");
  // Words are written with the most significant digit first, and leading zeros are kept, so the
  // length is fixed at 4 or 8.
  EXPECT_EQ(Written([](DBuffer& b) { return b.WriteHexWord(0x1234); }), "1234");
  EXPECT_EQ(Written([](DBuffer& b) { return b.WriteHexDWord(0xDEADBEEF); }), "DEADBEEF");
  EXPECT_EQ(Written([](DBuffer& b) { return b.WriteHexDWord(0x0000000F); }), "0000000F");
  // Every byte value, against the C library's own hexadecimal.
  unsigned char all[256];
  std::string expected;
  for (int i = 0; i < 256; ++i) {
    all[i] = static_cast<unsigned char>(i);
    char two[3];
    snprintf(two, sizeof two, "%02X", i);
    expected += two;
  }
  EXPECT_EQ(Written([&](DBuffer& b) { return b.WriteHex(all, 256); }), expected);

  // The digits block cannot be had: nothing is written.
  EXPECT_EQ(Written(
                [&](DBuffer& b) {
                  // Armed inside the lambda, after Written has built its buffer, so the allocation
                  // that fails is the one made by QuoteHexString.
                  morvane::FailNthAllocation(1);
                  DSResult result = b.QuoteHexString(bytes, 3, 0);
                  EXPECT_TRUE(morvane::AllocationFailureFired());
                  // Disarmed before returning, so that Written can still allocate the string it
                  // hands back.
                  morvane::FailNthAllocation(0);
                  return result;
                },
                ombrel::kNoMemory),
            "");
  // A failing write is reported, and the closing ">" is not written.
  ExpectStopsAtEachFailure([&](DBuffer& b) { return b.QuoteHexString(bytes, 3, 1); });
}

TEST(DBufferWrite, AsUnicode) {
  // The byte order mark FEFF comes first, then four digits per character: "A" is 0041 and "b" is
  // 0062.
  EXPECT_EQ(Written([](DBuffer& b) { return b.WriteAsUnicode("Ab"); }), "FEFF00410062");
  EXPECT_EQ(Written([](DBuffer& b) { return b.WriteAsUnicode("\xE9"); }), "FEFF00E9");
  // A null text still gets the mark, so the output is not empty.
  EXPECT_EQ(Written([](DBuffer& b) { return b.WriteAsUnicode(nullptr); }), "FEFF");
  ExpectStopsAtEachFailure([](DBuffer& b) { return b.WriteAsUnicode("xyz"); });
}

}  // namespace
