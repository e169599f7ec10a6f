/*
 * Checks the hex decoder and encoder against fixed texts, against Python's binascii and, for the
 * encoder, against qpdf reading the stream inside a PDF. Data is encoded by our function and
 * decoded by ours or theirs, and must come back unchanged. The later tests feed the functions in
 * chunks, with bad counts and with failing streams or allocations.
 */
#include "filter_helpers.h"

using namespace ombrel_test;

TEST(AsciiHex, DecodesTheDocumentedCases) {
  // White space between the two digits of a pair is skipped. An odd last digit is dropped, so
  // "ABC" gives only 0xAB, and a character that is no hex digit counts as 0, so "G1" gives 0x01.
  // Text after '>' is ignored, and a missing '>' is no error.
  struct Case {
    const char* text;
    std::string bytes;
  } cases[] = {
      {"48 65 6c6C6f>", "Hello"}, {"4 1>", "A"},      {"ABC>", "\xAB"},
      {"G1>", "\x01"},            {"4\r\n\t\f1>", "A"}, {"41", "A"},
      {"41>42", "A"},
  };
  for (const Case& c : cases) {
    FilterRun run = RunFilter(ASCIIHEXDecode, std::string(c.text));
    EXPECT_EQ(run.code, 0) << c.text;
    EXPECT_EQ(ToString(run.output), c.bytes) << c.text;
  }
  // A count of 0 decodes nothing here, unlike in the ASCII85 decoder, where it sets no limit.
  EXPECT_EQ(RunFilter(ASCIIHEXDecode, ToBytes("41>"), 0).output.size(), 0u);
}

TEST(AsciiHex, EncodesLinesOfSixteenPairsEndedByCrLf) {
  EXPECT_EQ(ToString(RunFilter(asciihex_encode, Bytes{0x01, 0xAB}).output), "01 AB >\r\n");
  EXPECT_EQ(ToString(RunFilter(asciihex_encode, Bytes()).output), ">\r\n");
  std::string sixteen = ToString(RunFilter(asciihex_encode, Bytes(16, 0x5A)).output);
  // Each pair is followed by a space, 16 * 3 = 48 bytes, and ">\r\n" adds 3.
  EXPECT_EQ(sixteen.size(), 48u + 3);
  EXPECT_EQ(sixteen.substr(45), "5A >\r\n");
  std::string seventeen = ToString(RunFilter(asciihex_encode, Bytes(17, 0x5A)).output);
  // When more data follows, a line break replaces the space after the sixteenth pair: 47 + 2
  // bytes, then "5A " and ">\r\n".
  EXPECT_EQ(seventeen.size(), 47u + 2 + 3 + 3);
  EXPECT_EQ(seventeen.substr(45), "5A\r\n5A >\r\n");
  EXPECT_EQ(seventeen.find('\0'), std::string::npos);
}

// qpdf stops at the first byte it does not take for white space; our whole
// stream must reach it.
TEST(AsciiHex, QpdfReadsOurWholeStream) {
  OMBREL_REQUIRE_PROGRAM("qpdf");
  TempDir dir;
  Bytes data = RandomBytes(17900, 5);
  ASSERT_TRUE(WriteFile(dir.Path("ours.pdf"),
                        PdfWithStream(RunFilter(asciihex_encode, data).output, "/ASCIIHexDecode")));
  Bytes theirs;
  // The object number must be the one under which PdfWithStream stores the stream.
  EXPECT_EQ(RunCommand("qpdf --show-object=3 --filtered-stream-data " + dir.Path("ours.pdf"),
                       Bytes(), &theirs),
            0);
  EXPECT_EQ(theirs, data);
}

TEST(AsciiHex, RoundTripsAndMatchesPython) {
  for (size_t length : RoundTripLengths()) {
    Bytes data = RandomBytes(length, static_cast<uint32_t>(length));
    FilterRun encoded = RunFilter(asciihex_encode, data);
    ASSERT_EQ(encoded.code, 0);
    FilterRun decoded = RunFilter(ASCIIHEXDecode, encoded.output);
    ASSERT_EQ(decoded.code, 0);
    EXPECT_EQ(decoded.output, data) << length;
  }
  // binascii writes lower-case pairs without spaces; we read them as they are.
  Bytes data = RandomBytes(5000, 9), hex;
  ASSERT_EQ(RunCommand(std::string(Python()) +
                           " -c 'import sys,binascii; sys.stdout.write(binascii.hexlify("
                           "sys.stdin.buffer.read()).decode()+\">\")'",
                       data, &hex),
            0);
  EXPECT_EQ(RunFilter(ASCIIHEXDecode, hex).output, data);
  Bytes ours = RunFilter(asciihex_encode, data).output, back;
  // unhexlify accepts digits only, so the script cuts the text at '>' and removes white space and
  // NULs first.
  ASSERT_EQ(RunCommand(std::string(Python()) +
                           " -c 'import sys,binascii,re; t=sys.stdin.buffer.read();"
                           "t=re.sub(rb\"[\\x00\\s]\",b\"\",t.split(b\">\")[0]);"
                           "sys.stdout.buffer.write(binascii.unhexlify(t))'",
                       ours, &back),
            0);
  EXPECT_EQ(back, data);
}

TEST(AsciiHex, ChunkedInputGivesTheSameOutput) {
  Bytes data = RandomBytes(20000, 5);
  Bytes encoded = RunFilter(asciihex_encode, data).output;
  for (uint32_t chunk : {1u, 7u, 8192u}) {
    ChunkedStream in(encoded, chunk);
    MemoryStream out;
    // The decoder's reads are exact: a short-read stream fails them.
    DSResult code = ASCIIHEXDecode(&out, &in, static_cast<int32_t>(encoded.size()), 0);
    // The encoded text is 61252 bytes long, so success with chunks of 8192 also requires that the
    // decoder asks for no more than that in one read.
    if (chunk >= 8192) {
      EXPECT_EQ(code, 0);
      EXPECT_EQ(out.Contents(), data);
    } else {
      EXPECT_EQ(code, ombrel::kEndOfData);
    }
  }
}

TEST(AsciiHex, FailuresReturnTheirCodes) {
  CheckHostFailures(ASCIIHEXDecode, RunFilter(asciihex_encode, RandomBytes(40, 1)).output);
  CheckHostFailures(asciihex_encode, RandomBytes(40, 1));
  MemoryStream in(std::string("41>")), out;
  EXPECT_EQ(ASCIIHEXDecode(&out, &in, -1, 0), ombrel::kBadArgument);
  EXPECT_EQ(asciihex_encode(&out, &in, -5, 0), ombrel::kBadArgument);
  EXPECT_EQ(out.Size(), 0u);
  morvane::FailNthAllocation(1);
  EXPECT_EQ(ASCIIHEXDecode(&out, &in, 3, 0), ombrel::kNoMemory);
  // A count larger than the data: the exact read fails, nothing is written.
  EXPECT_EQ(ASCIIHEXDecode(&out, &in, 10, 0), ombrel::kEndOfData);
  EXPECT_EQ(out.Size(), 0u);
  FailingStream badSeek(ToBytes("41>"), FailingStream::kSeek, 1, DS_E_SEEK);
  // The stream's own code must come back unchanged, not one of the filter's codes.
  EXPECT_EQ(ASCIIHEXDecode(&out, &badSeek, 3, 0), DS_E_SEEK);
}
