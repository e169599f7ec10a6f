/*
 * Checks the ASCII85 decoder and encoder against known texts, against Python's base64 module and
 * against each other. RunFilter passes memory through one function and returns its code and
 * output. Other tests call the functions directly, with streams that deliver small chunks or with
 * an allocation made to fail.
 */
#include "filter_helpers.h"

using namespace ombrel_test;

TEST(Ascii85, DecodesTheDocumentedCases) {
  // Five digits make four bytes, and a cut-off group makes one byte fewer than it has digits: "87"
  // gives "H", a lone "8" nothing. '!' is digit 0, so "!!!!!" equals the short form "z". A '~'
  // alone already ends the data; without it the code is kEndOfData.
  struct Case {
    const char* text;
    std::string bytes;
    DSResult code;
  } cases[] = {
      {"87cURD]j7BEbo7~>", "Hello world", 0},
      {"87cURD]j7BEbo7~>\r\n", "Hello world", 0},
      {"87cURD]j7BEbo7~", "Hello world", 0},
      {"87cU RD]j7\nBEbo7 ~>", "Hello world", 0},
      {"z~>", std::string(4, '\0'), 0},
      {"!!!!!~>", std::string(4, '\0'), 0},
      {"87~>", "H", 0},
      {"8~>", "", 0},
      {"~>", "", 0},
      {"", "", ombrel::kEndOfData},
  };
  for (const Case& c : cases) {
    FilterRun run = RunFilter(ASCII85Decode, std::string(c.text));
    EXPECT_EQ(run.code, c.code) << c.text;
    EXPECT_EQ(ToString(run.output), c.bytes) << c.text;
  }
  // Without the marker the cut-off group, completed with NULs, gives four bytes.
  FilterRun cut = RunFilter(ASCII85Decode, std::string("87cURD]j7BEbo7"));
  EXPECT_EQ(cut.code, ombrel::kEndOfData);
  // The 14 digits are two full groups and four digits more, so three groups of four bytes come
  // out. The twelfth byte is a product of the filling and is not compared.
  ASSERT_EQ(cut.output.size(), 12u);
  EXPECT_EQ(ToString(cut.output).substr(0, 11), "Hello world");
}

TEST(Ascii85, EncodesTheDocumentedCases) {
  EXPECT_EQ(ToString(RunFilter(ascii85_encode, Bytes(4, 0)).output), "z~>\r\n");
  // 'z' stands for a full group only, so three zero bytes become four '!' digits.
  EXPECT_EQ(ToString(RunFilter(ascii85_encode, Bytes(3, 0)).output), "!!!!~>\r\n");
  EXPECT_EQ(ToString(RunFilter(ascii85_encode, Bytes()).output), "~>\r\n");
  std::string lines = ToString(RunFilter(ascii85_encode, Bytes(36, 0x41)).output);
  // 36 bytes are nine groups, which fill a line of 45 digits; a line break and the four bytes
  // "~>\r\n" follow.
  EXPECT_EQ(lines.size(), 45u + 2 + 4);
  EXPECT_EQ(lines.substr(45), "\r\n~>\r\n");
}

std::string PythonA85(const char* call) {
  return std::string(Python()) + " -c 'import sys,base64; sys.stdout.buffer.write(" + call + ")'";
}

TEST(Ascii85, RoundTripsAndAgreesWithPython) {
  for (size_t length : RoundTripLengths()) {
    Bytes data = RandomBytes(length, static_cast<uint32_t>(length) + 100);
    // Bytes 4 to 7 are exactly the second group; zeros across a group border would not give a 'z'.
    if (length > 8) std::fill(data.begin() + 4, data.begin() + 8, 0);  // a z group
    FilterRun encoded = RunFilter(ascii85_encode, data);
    ASSERT_EQ(encoded.code, 0);
    FilterRun decoded = RunFilter(ASCII85Decode, encoded.output);
    EXPECT_EQ(decoded.code, 0);
    EXPECT_EQ(decoded.output, data) << length;
    Bytes theirs;
    // Python's Adobe mode wants "<~" in front, which our encoder does not write, and "~>" at the
    // very end, hence the rstrip of the final line break.
    ASSERT_EQ(RunCommand(PythonA85("base64.a85decode(b\"<~\" + sys.stdin.buffer.read().rstrip(), adobe=True)"),
                         encoded.output, &theirs),
              0);
    EXPECT_EQ(theirs, data) << length;
    Bytes text;
    ASSERT_EQ(RunCommand(PythonA85("base64.a85encode(sys.stdin.buffer.read(), adobe=True, wrapcol=64)"),
                         data, &text),
              0);
    ASSERT_GE(text.size(), 2u);
    text.erase(text.begin(), text.begin() + 2);  // python opens with "<~"
    EXPECT_EQ(RunFilter(ASCII85Decode, text).output, data) << length;
  }
}

TEST(Ascii85, ChunkedInputGivesTheSameOutput) {
  Bytes data = RandomBytes(30000, 11);
  Bytes encoded = RunFilter(ascii85_encode, data).output;
  for (uint32_t chunk : {1u, 7u, 8192u}) {
    ChunkedStream in(encoded, chunk);
    MemoryStream out;
    // The count of 0 does not limit the decoder, which reads on to the end marker.
    EXPECT_EQ(ASCII85Decode(&out, &in, 0, 0), 0);
    EXPECT_EQ(out.Contents(), data) << chunk;
  }
}

TEST(Ascii85, FailuresReturnTheirCodes) {
  Bytes data = RandomBytes(200, 2);
  CheckHostFailures(ASCII85Decode, RunFilter(ascii85_encode, data).output);
  CheckHostFailures(ascii85_encode, data);
  // The encoder reads bytes past the end of the input as zeros.
  MemoryStream in(Bytes{1, 2, 3, 4, 5}), out;
  EXPECT_EQ(ascii85_encode(&out, &in, 8, 0), 0);
  FilterRun back = RunFilter(ASCII85Decode, out.Contents());
  EXPECT_EQ(back.output, (Bytes{1, 2, 3, 4, 5, 0, 0, 0}));
  MemoryStream text(std::string("z~>"));
  morvane::FailNthAllocation(1);
  EXPECT_EQ(ASCII85Decode(&out, &text, 3, 0), ombrel::kNoMemory);
}
