// decode dct as it stood before it moved onto the library's row-wise DCT
// Decoder: for fixtures of other encoders, intact, cut and overwritten, and
// each option, the same exit status, messages and damage lines, and the same
// output whether the input is a file or a pipe (read directly: with no
// folder for temporary files a spool would fail).
#include <gtest/gtest.h>

#include <string>

#include "test_support.h"

namespace {

using ombrel_test::Bytes;

// One row of the regression table: how to prepare the input, how to call the verb, and what must
// come back. Rows are filled by position, so the order of the fields must match the initializers
// in kCases. Each row is run twice, from a file and through a pipe, and both runs must meet the
// same expectations.
struct VerbCase {
  const char* file;
  // The share is rounded down to whole bytes. No row both cuts and overwrites; if one did, the cut
  // would come first.
  int cutPercent;  // the file cut to this share of its bytes (0: whole)
  // The outcome depends on what the overwritten bytes hit: rgb24.jpg still decodes and ends with
  // 3, while odd-restart.jpg can no longer be opened and ends with 1.
  bool stuffed;    // 16 bytes in the middle overwritten (WithStuffedOnes)
  // Pasted into the shell line without quotes, so the shell splits it at spaces into separate
  // arguments; a value with a space or a shell character would need its own quoting.
  const char* options;
  // In this table 0 goes with no messages, 3 with damaged data that still gave output, and 1 with
  // a failed decode, even if some bytes had been written by then.
  int exitStatus;
  // Compared whole, with line ends, result codes, damage counts and byte positions, so a change in
  // wording or in how often damage is reported fails the row. The text names no input file, which
  // lets one string serve both the file and the pipe run.
  const char* messages;  // standard error
  // Size of standard output. For buggie-cmyk.jpg, 35328 bytes with --convert 0 are four components
  // a pixel, and the default 26496 is three quarters of that, three components. A PNM adds its
  // header: 24384 becomes 24398 for rgb24.jpg. The 33 bytes of the failed PNG rows equal the PNG
  // signature (8) plus the IHDR chunk (25), so there the failure comes after the header is out.
  size_t outputBytes;
};

// What the verb gave for these cases before (its exact messages).
// clang-format off
const VerbCase kCases[] = {
      {"rgb24.jpg", 0, false, "", 0, "", 24384},
      {"rgb24.jpg", 0, false, "--format pnm", 0, "", 24398},
      {"rgb24.jpg", 0, false, "--convert 0", 0, "", 24384},
      {"rgb24.jpg", 0, false, "--colorspace gray --format png", 0, "", 2578},
      {"rgb24.jpg", 0, false, "--colorspace cmyk", 1, "ombrel: DCTDecode failed: the codec library failed while decoding (result 0x82050005)\n", 0},
      {"rgb24.jpg", 0, false, "--color-transform 0 --format pnm", 0, "", 24398},
      {"grayscale_app14.jpg", 0, false, "", 0, "", 6400},
      {"grayscale_app14.jpg", 0, false, "--format pnm", 0, "", 6413},
      {"grayscale_app14.jpg", 0, false, "--convert 0", 0, "", 6400},
      {"grayscale_app14.jpg", 0, false, "--colorspace gray --format png", 0, "", 265},
      {"grayscale_app14.jpg", 0, false, "--colorspace cmyk", 1, "ombrel: DCTDecode failed: the codec library failed while decoding (result 0x82050005)\n", 0},
      {"grayscale_app14.jpg", 0, false, "--color-transform 0 --format pnm", 0, "", 6413},
      {"odd-restart.jpg", 0, false, "", 0, "", 23562},
      {"odd-restart.jpg", 0, false, "--format pnm", 0, "", 23576},
      {"odd-restart.jpg", 0, false, "--convert 0", 0, "", 23562},
      {"odd-restart.jpg", 0, false, "--colorspace gray --format png", 0, "", 2363},
      {"odd-restart.jpg", 0, false, "--colorspace cmyk", 1, "ombrel: DCTDecode failed: the codec library failed while decoding (result 0x82050005)\n", 0},
      {"odd-restart.jpg", 0, false, "--color-transform 0 --format pnm", 0, "", 23576},
      {"12-bit.jpg", 0, false, "", 0, "", 460800},
      {"12-bit.jpg", 0, false, "--format pnm", 0, "", 460816},
      {"12-bit.jpg", 0, false, "--convert 0", 0, "", 460800},
      {"12-bit.jpg", 0, false, "--colorspace gray --format png", 0, "", 22272},
      {"12-bit.jpg", 0, false, "--colorspace cmyk", 1, "ombrel: DCTDecode failed: the codec library failed while decoding (result 0x82050005)\n", 0},
      {"12-bit.jpg", 0, false, "--color-transform 0 --format pnm", 0, "", 460816},
      {"buggie-cmyk.jpg", 0, false, "", 0, "", 26496},
      {"buggie-cmyk.jpg", 0, false, "--format pnm", 0, "", 26510},
      {"buggie-cmyk.jpg", 0, false, "--convert 0", 0, "", 35328},
      {"buggie-cmyk.jpg", 0, false, "--colorspace gray --format png", 1, "ombrel: DCTDecode failed: the codec library failed while decoding (result 0x82050005)\n", 33},
      {"buggie-cmyk.jpg", 0, false, "--colorspace cmyk", 0, "", 35328},
      {"buggie-cmyk.jpg", 0, false, "--color-transform 0 --format pnm", 0, "", 26510},
      {"ycck-2111.jpg", 0, false, "", 0, "", 1420800},
      {"ycck-2111.jpg", 0, false, "--format pnm", 0, "", 1420815},
      {"ycck-2111.jpg", 0, false, "--convert 0", 0, "", 1894400},
      {"ycck-2111.jpg", 0, false, "--colorspace gray --format png", 1, "ombrel: DCTDecode failed: the codec library failed while decoding (result 0x82050005)\n", 33},
      {"ycck-2111.jpg", 0, false, "--colorspace cmyk", 0, "", 1894400},
      {"ycck-2111.jpg", 0, false, "--color-transform 0 --format pnm", 0, "", 1420815},
      {"rgb24.jpg", 50, false, "", 3, "ombrel: warning: DCTDecode: the data are damaged after some output (the output is partial) (result 0x42050017)\nombrel: warning: damaged data (2 places; first: DCT at byte 1056: Premature end of JPEG file)\n", 24384},
      {"rgb24.jpg", 50, false, "--format pnm", 3, "ombrel: warning: DCTDecode: the data are damaged after some output (the output is partial) (result 0x42050017)\nombrel: warning: damaged data (2 places; first: DCT at byte 1056: Premature end of JPEG file)\n", 24398},
      {"rgb24.jpg", 50, false, "--convert 0", 3, "ombrel: warning: DCTDecode: the data are damaged after some output (the output is partial) (result 0x42050017)\nombrel: warning: damaged data (2 places; first: DCT at byte 1056: Premature end of JPEG file)\n", 24384},
      {"rgb24.jpg", 50, false, "--colorspace gray --format png", 3, "ombrel: warning: DCTDecode: the data are damaged after some output (the output is partial) (result 0x42050017)\nombrel: warning: damaged data (2 places; first: DCT at byte 1056: Premature end of JPEG file)\n", 1098},
      {"rgb24.jpg", 50, false, "--colorspace cmyk", 1, "ombrel: DCTDecode failed: the codec library failed while decoding (result 0x82050005)\n", 0},
      {"rgb24.jpg", 50, false, "--color-transform 0 --format pnm", 3, "ombrel: warning: DCTDecode: the data are damaged after some output (the output is partial) (result 0x42050017)\nombrel: warning: damaged data (2 places; first: DCT at byte 1056: Premature end of JPEG file)\n", 24398},
      {"12-bit.jpg", 60, false, "", 3, "ombrel: warning: DCTDecode: the data are damaged after some output (the output is partial) (result 0x42050017)\nombrel: warning: damaged data (2 places; first: DCT at byte 7580: Premature end of JPEG file)\n", 460800},
      {"12-bit.jpg", 60, false, "--format pnm", 3, "ombrel: warning: DCTDecode: the data are damaged after some output (the output is partial) (result 0x42050017)\nombrel: warning: damaged data (2 places; first: DCT at byte 7580: Premature end of JPEG file)\n", 460816},
      {"12-bit.jpg", 60, false, "--convert 0", 3, "ombrel: warning: DCTDecode: the data are damaged after some output (the output is partial) (result 0x42050017)\nombrel: warning: damaged data (2 places; first: DCT at byte 7580: Premature end of JPEG file)\n", 460800},
      {"12-bit.jpg", 60, false, "--colorspace gray --format png", 3, "ombrel: warning: DCTDecode: the data are damaged after some output (the output is partial) (result 0x42050017)\nombrel: warning: damaged data (2 places; first: DCT at byte 7580: Premature end of JPEG file)\n", 13943},
      {"12-bit.jpg", 60, false, "--colorspace cmyk", 1, "ombrel: DCTDecode failed: the codec library failed while decoding (result 0x82050005)\n", 0},
      {"12-bit.jpg", 60, false, "--color-transform 0 --format pnm", 3, "ombrel: warning: DCTDecode: the data are damaged after some output (the output is partial) (result 0x42050017)\nombrel: warning: damaged data (2 places; first: DCT at byte 7580: Premature end of JPEG file)\n", 460816},
      {"rgb24.jpg", 0, true, "", 3, "ombrel: warning: DCTDecode: the data are damaged after some output (the output is partial) (result 0x42050017)\nombrel: warning: damaged data (3 places; first: DCT at byte 1056: Corrupt JPEG data: bad Huffman code)\n", 24384},
      {"rgb24.jpg", 0, true, "--format pnm", 3, "ombrel: warning: DCTDecode: the data are damaged after some output (the output is partial) (result 0x42050017)\nombrel: warning: damaged data (3 places; first: DCT at byte 1056: Corrupt JPEG data: bad Huffman code)\n", 24398},
      {"rgb24.jpg", 0, true, "--convert 0", 3, "ombrel: warning: DCTDecode: the data are damaged after some output (the output is partial) (result 0x42050017)\nombrel: warning: damaged data (3 places; first: DCT at byte 1056: Corrupt JPEG data: bad Huffman code)\n", 24384},
      {"rgb24.jpg", 0, true, "--colorspace gray --format png", 3, "ombrel: warning: DCTDecode: the data are damaged after some output (the output is partial) (result 0x42050017)\nombrel: warning: damaged data (3 places; first: DCT at byte 1056: Corrupt JPEG data: bad Huffman code)\n", 3159},
      {"rgb24.jpg", 0, true, "--colorspace cmyk", 1, "ombrel: DCTDecode failed: the codec library failed while decoding (result 0x82050005)\n", 0},
      {"rgb24.jpg", 0, true, "--color-transform 0 --format pnm", 3, "ombrel: warning: DCTDecode: the data are damaged after some output (the output is partial) (result 0x42050017)\nombrel: warning: damaged data (3 places; first: DCT at byte 1056: Corrupt JPEG data: bad Huffman code)\n", 24398},
      {"odd-restart.jpg", 0, true, "", 1, "ombrel: DCTDecode failed: the image header could not be read, or there is no image (result 0x82050002)\n", 0},
      {"odd-restart.jpg", 0, true, "--format pnm", 1, "ombrel: DCTDecode failed: the image header could not be read, or there is no image (result 0x82050002)\n", 0},
      {"odd-restart.jpg", 0, true, "--convert 0", 1, "ombrel: DCTDecode failed: the image header could not be read, or there is no image (result 0x82050002)\n", 0},
      {"odd-restart.jpg", 0, true, "--colorspace gray --format png", 1, "ombrel: DCTDecode failed: the image header could not be read, or there is no image (result 0x82050002)\n", 0},
      {"odd-restart.jpg", 0, true, "--colorspace cmyk", 1, "ombrel: DCTDecode failed: the image header could not be read, or there is no image (result 0x82050002)\n", 0},
      {"odd-restart.jpg", 0, true, "--color-transform 0 --format pnm", 1, "ombrel: DCTDecode failed: the image header could not be read, or there is no image (result 0x82050002)\n", 0},
      {"buggie-cmyk.jpg", 30, false, "", 1, "ombrel: DCTDecode failed: the image header could not be read, or there is no image (result 0x82050002)\nombrel: warning: damaged data (16576 places; first: DCT at byte 176128: Premature end of JPEG file)\n", 0},
      {"buggie-cmyk.jpg", 30, false, "--format pnm", 1, "ombrel: DCTDecode failed: the image header could not be read, or there is no image (result 0x82050002)\nombrel: warning: damaged data (16576 places; first: DCT at byte 176128: Premature end of JPEG file)\n", 0},
      {"buggie-cmyk.jpg", 30, false, "--convert 0", 1, "ombrel: DCTDecode failed: the image header could not be read, or there is no image (result 0x82050002)\nombrel: warning: damaged data (16576 places; first: DCT at byte 176128: Premature end of JPEG file)\n", 0},
      {"buggie-cmyk.jpg", 30, false, "--colorspace gray --format png", 1, "ombrel: DCTDecode failed: the image header could not be read, or there is no image (result 0x82050002)\nombrel: warning: damaged data (16576 places; first: DCT at byte 176128: Premature end of JPEG file)\n", 0},
      {"buggie-cmyk.jpg", 30, false, "--colorspace cmyk", 1, "ombrel: DCTDecode failed: the image header could not be read, or there is no image (result 0x82050002)\nombrel: warning: damaged data (16576 places; first: DCT at byte 176128: Premature end of JPEG file)\n", 0},
      {"buggie-cmyk.jpg", 30, false, "--color-transform 0 --format pnm", 1, "ombrel: DCTDecode failed: the image header could not be read, or there is no image (result 0x82050002)\nombrel: warning: damaged data (16576 places; first: DCT at byte 176128: Premature end of JPEG file)\n", 0},
      {"rgb24.jpg", 2, false, "", 1, "ombrel: DCTDecode failed: the image header could not be read, or there is no image (result 0x82050002)\nombrel: warning: damaged data (24 places; first: DCT at byte 22: Premature end of JPEG file)\n", 0},
      {"rgb24.jpg", 2, false, "--format pnm", 1, "ombrel: DCTDecode failed: the image header could not be read, or there is no image (result 0x82050002)\nombrel: warning: damaged data (24 places; first: DCT at byte 22: Premature end of JPEG file)\n", 0},
      {"rgb24.jpg", 2, false, "--convert 0", 1, "ombrel: DCTDecode failed: the image header could not be read, or there is no image (result 0x82050002)\nombrel: warning: damaged data (24 places; first: DCT at byte 22: Premature end of JPEG file)\n", 0},
      {"rgb24.jpg", 2, false, "--colorspace gray --format png", 1, "ombrel: DCTDecode failed: the image header could not be read, or there is no image (result 0x82050002)\nombrel: warning: damaged data (24 places; first: DCT at byte 22: Premature end of JPEG file)\n", 0},
      {"rgb24.jpg", 2, false, "--colorspace cmyk", 1, "ombrel: DCTDecode failed: the image header could not be read, or there is no image (result 0x82050002)\nombrel: warning: damaged data (24 places; first: DCT at byte 22: Premature end of JPEG file)\n", 0},
      {"rgb24.jpg", 2, false, "--color-transform 0 --format pnm", 1, "ombrel: DCTDecode failed: the image header could not be read, or there is no image (result 0x82050002)\nombrel: warning: damaged data (24 places; first: DCT at byte 22: Premature end of JPEG file)\n", 0},
};
// clang-format on

TEST(DctVerb, FilesAndPipesGiveWhatTheVerbGaveBefore) {
  OMBREL_REQUIRE_TOOL(tool);
  // One folder serves all rows: in.jpg and err are written again for each, so whatever a run
  // leaves there has to be read before the next run starts.
  ombrel_test::TempDir dir;
  const std::string in = dir.Path("in.jpg"), err = dir.Path("err");
  // The folder is never created, so a temporary file placed by TMPDIR could not be opened. The
  // trailing space ends the assignment, which stands directly before the tool in the shell line
  // and so applies to that one command.
  const std::string noTemp = "TMPDIR='" + dir.Path("no-such-folder") + "' ";
  for (const VerbCase& c : kCases) {
    // Names the row in any failure below, for example "rgb24.jpg cut 50 [--format pnm]"; an uncut
    // file shows as "cut 0".
    SCOPED_TRACE(std::string(c.file) + " cut " + std::to_string(c.cutPercent) +
                 (c.stuffed ? " stuffed" : "") + " [" + c.options + "]");
    // Read afresh for every row, because the steps below change the bytes in place and the next
    // row may need the same fixture whole.
    Bytes jpeg;
    const std::string fixture = ombrel_test::FixturesDir() + "/jpeg/" + c.file;
    if (!ombrel_test::ReadFile(fixture, &jpeg)) OMBREL_MISSING("missing fixture " + fixture);
    // Multiplying before dividing matters in integer arithmetic: 1000 bytes at 60 percent give
    // 60000 / 100 = 600, while 60 / 100 on its own would be 0.
    if (c.cutPercent) jpeg.resize(jpeg.size() * c.cutPercent / 100);
    if (c.stuffed) jpeg = ombrel_test::WithStuffedOnes(jpeg);
    // Both runs read this one prepared copy, so a difference between them can only come from the
    // way the input arrives.
    ASSERT_TRUE(ombrel_test::WriteFile(in, jpeg));
    Bytes fromFile, fromPipe, messages;
    // The leading space parts the verb from the tool's path. Both command lines use this same
    // string, so their options cannot drift apart.
    const std::string verb = " decode dct " + std::string(c.options);
    // First run: the input is named as an argument and standard input is empty. Standard error
    // goes to its own file, which keeps messages out of the captured image bytes and so out of the
    // size check.
    EXPECT_EQ(ombrel_test::RunCommand(tool + verb + " '" + in + "' 2> '" + err + "'", Bytes(),
                                      &fromFile),
              c.exitStatus);
    // An assertion, not an expectation: without the text the comparison below means nothing, and a
    // failure here ends the whole test, not just this row.
    ASSERT_TRUE(ombrel_test::ReadFile(err, &messages));
    EXPECT_EQ(ombrel_test::ToString(messages), c.messages);
    // Only the length is fixed by the table; the pixel values themselves are not checked against a
    // reference here.
    EXPECT_EQ(fromFile.size(), c.outputBytes);
    // Second run: no input name is given, so the tool reads what cat sends. A shell pipeline ends
    // with the status of its last command, so the status checked is the tool's and not cat's. The
    // redirection empties err first, so nothing from the file run is left in it.
    EXPECT_EQ(ombrel_test::RunCommand("cat '" + in + "' | " + noTemp + tool + verb + " 2> '" +
                                          err + "'",
                                      Bytes(), &fromPipe),
              c.exitStatus);
    ASSERT_TRUE(ombrel_test::ReadFile(err, &messages));
    EXPECT_EQ(ombrel_test::ToString(messages), c.messages);
    // Byte for byte, and for failing rows too: output written before an error must be the same
    // from a pipe as from a file. This also carries the length check over to the pipe run.
    EXPECT_TRUE(fromPipe == fromFile);
  }
}

// Garbage between two markers of the header is one place of damage; it was
// reported twice (the header was read twice).
TEST(DctVerb, DamageInTheHeaderIsReportedOnce) {
  OMBREL_REQUIRE_TOOL(tool);
  // The same fixture as the first rows of kCases, so its undamaged result is known: status 0, no
  // messages and 24384 bytes.
  OMBREL_REQUIRE_FIXTURE("jpeg/rgb24.jpg", path);
  Bytes jpeg;
  ASSERT_TRUE(ombrel_test::ReadFile(path, &jpeg));
  // A JPEG file starts with the two-byte marker FF D8, so the garbage lands between it and the
  // next marker. That marker moves from offset 2 to 5, the position the message below gives. None
  // of the three bytes is 0xFF, so none can be taken for the start of a marker.
  jpeg.insert(jpeg.begin() + 2, {0x12, 0x34, 0x56});
  ombrel_test::TempDir dir;
  ASSERT_TRUE(ombrel_test::WriteFile(dir.Path("in.jpg"), jpeg));
  Bytes out, messages;
  // Skipped garbage counts as damage, so the status is the warning's 3 and not 0, although the
  // decoder finds its way to the next marker.
  EXPECT_EQ(ombrel_test::RunCommand(tool + " decode dct '" + dir.Path("in.jpg") + "' 2> '" +
                                        dir.Path("err") + "'",
                                    Bytes(), &out),
            3);
  ASSERT_TRUE(ombrel_test::ReadFile(dir.Path("err"), &messages));
  // The count is the point of this test: "1 place", in the singular. Reading the header a second
  // time would meet the same three bytes again and raise it to 2.
  EXPECT_EQ(ombrel_test::ToString(messages),
            "ombrel: warning: DCTDecode: the data are damaged after some output (the output is "
            "partial) (result 0x42050017)\n"
            "ombrel: warning: damaged data (1 place; first: DCT at byte 5: Corrupt JPEG data: 3 "
            "extraneous bytes before marker 0xe0)\n");
  // The same length as the intact file gives without options, so the garbage costs no rows of the
  // picture.
  EXPECT_EQ(out.size(), 24384u);
}

}  // namespace
