// `decode jpx` and `decode jbig2` on the fixtures, through the library's one
// decoding call: raw rows, PNM and PNG agree with opj_decompress and
// jbig2dec, file and pipe input give the same bytes, and damaged, cut or
// impossible inputs end with the messages and exit statuses the tool gives.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "gtest/gtest.h"
#include "stream_builder.h"
#include "test_support.h"

namespace {

using ombrel_test::Bytes;

// Exit status 2, for usage errors, has no name here and is written as a plain 2 in the case tables
// below.
constexpr int kExitOk = 0, kExitFailure = 1, kExitWarning = 3;
// Eight bytes of signature, one of flags and four of page count. A JBIG2 file that leaves the
// count out has a header four bytes shorter, so this offset holds just for files that state it.
constexpr size_t kJbig2FileHeader = 13;  // with the page count

// Nothing inside the text is escaped, so it must not hold a single quote itself: that would end
// the quoting early in the shell line.
std::string Quote(const std::string& text) { return "'" + text + "'"; }

// The status starts at -1, which no exit status equals, so a run that was not made cannot pass for
// a success.
struct ToolRun {
  int status = -1;
  Bytes out;
  std::string errors;
};

// The tool with `args` on the file at `path`, read as a file or through a
// pipe; standard output and standard error collected.
ToolRun Tool(const std::string& tool, const std::string& args, const std::string& path, bool pipe,
         const std::string& environment = "") {
  // A folder for this one call, so that the error text of one run is not mixed up with that of
  // another.
  ombrel_test::TempDir temp;
  ToolRun run;
  // In a pipeline a shell assignment applies just to the command it stands before, so
  // `environment` goes right before the tool and not before `cat`. The closing "-" makes the tool
  // read standard input.
  const std::string command =
      pipe ? "cat " + Quote(path) + " | " + environment + " " + Quote(tool) + " " + args + " -"
           : environment + " " + Quote(tool) + " " + args + " " + Quote(path);
  // The redirection stands at the end, so in the pipe form it belongs to the tool and not to
  // `cat`. The status of a pipeline is that of its last command, which is the tool as well.
  run.status = ombrel_test::RunCommand(
      "OMBREL_DEBUG= " + command + " 2>" + Quote(temp.Path("errors")), {}, &run.out);
  Bytes errors;
  ombrel_test::ReadFile(temp.Path("errors"), &errors);
  run.errors = ombrel_test::ToString(errors);
  return run;
}

// Both inputs: the same status, bytes and messages (the name aside).
ToolRun FileAndPipe(const std::string& tool, const std::string& args, const std::string& path) {
  // The comparisons are EXPECTs, so a difference is recorded and the file run is still returned;
  // callers then check status, bytes and messages on that one result.
  ToolRun file = Tool(tool, args, path, false);
  const ToolRun piped = Tool(tool, args, path, true);
  EXPECT_EQ(file.status, piped.status) << args;
  EXPECT_TRUE(file.out == piped.out) << args << ": pipe input gives other bytes";
  std::string named = piped.errors;
  // Puts the path where the piped run says "-": "ombrel: - has no page 4" becomes "ombrel: <path>
  // has no page 4". The ten characters replaced include both spaces, so a dash elsewhere in a
  // message stays. The loop ends because the replacement no longer holds the text searched for.
  for (size_t at; (at = named.find("ombrel: - ")) != std::string::npos;)
    named.replace(at, 10, "ombrel: " + path + " ");
  EXPECT_EQ(file.errors, named) << args;
  return file;
}

// Binary PNM files one after the other: each one's samples.
struct Pnm {
  // The two characters that open the file: P4 for bilevel, P5 for grey, P6 for colour. A P4 header
  // has no maxval field, so `maxval` is set to 1 for it.
  std::string magic;
  uint32_t width = 0, height = 0, maxval = 1;
  Bytes samples;
};
std::vector<Pnm> ParsePnms(const Bytes& data) {
  // Bytes after an image that do not start with 'P' end the parsing without an error, which is why
  // callers check how many images came back before they look at one.
  std::vector<Pnm> images;
  size_t at = 0;
  while (at + 2 < data.size() && data[at] == 'P') {
    Pnm image;
    image.magic = std::string(data.begin() + at, data.begin() + at + 2);
    at += 2;
    // P4 gives width and height; the other kinds add the largest sample value as a third number.
    const int fields = image.magic == "P4" ? 2 : 3;
    uint32_t values[3] = {0, 0, 0};
    // Each field is any white space followed by decimal digits. Header comments, which PNM allows
    // after a '#', are not understood here, so the programs that write these files must not add
    // them.
    for (int f = 0; f < fields; ++f) {
      while (at < data.size() && std::isspace(data[at])) ++at;
      while (at < data.size() && std::isdigit(data[at])) values[f] = values[f] * 10 + (data[at++] - '0');
    }
    // Skipping further white space here would eat into the picture, since a first sample of 10 or
    // 32 looks just like a line feed or a space.
    ++at;  // one white-space byte ends the header
    image.width = values[0];
    image.height = values[1];
    image.maxval = fields == 2 ? 1 : values[2];
    const size_t channels = image.magic == "P6" ? 3 : 1;
    // P4 rows are padded to whole bytes: 10 x 3 pixels take 2 * 3 = 6 bytes. The other kinds take
    // one byte per sample, or two when maxval is above 255: a P6 of 19 x 11 with maxval 65535
    // takes 19 * 3 * 11 * 2 = 1254 bytes.
    const size_t size = image.magic == "P4" ? (image.width + 7) / 8 * size_t{image.height}
                                            : image.width * channels * image.height *
                                                  (image.maxval > 255 ? 2 : 1);
    if (data.size() - at < size) return images;
    image.samples.assign(data.begin() + at, data.begin() + at + size);
    at += size;
    images.push_back(image);
  }
  return images;
}

// Bilevel rows with the bits past each row's last pixel cleared; inverted
// when asked (raw rows are 1 = white, PBM rows 1 = black).
Bytes Rows(Bytes rows, uint32_t width, bool invert) {
  // Decoders are free to leave different values in the padding bits, so two pictures are compared
  // after both went through here.
  const size_t stride = (width + 7) / 8;
  for (size_t i = 0; i < rows.size(); ++i) {
    if (invert) rows[i] = static_cast<uint8_t>(~rows[i]);
    // The mask comes after the inversion; the other way round, the cleared padding would turn into
    // ones. With a width of 10 the stride is 2, and the second byte of a row is masked with 0xFF
    // << 6, cut to 0xC0, which keeps its two pixels. A width that is a multiple of 8 has no
    // padding to clear.
    if (width % 8 && i % stride == stride - 1)
      rows[i] &= static_cast<uint8_t>(0xFF << (8 - width % 8));
  }
  return rows;
}

// An image file (PNG, BMP) read by Pillow from standard input: its samples
// as a binary PNM; thresholded to one bit per pixel when `bilevel`.
bool PillowPnm(const Bytes& file, bool bilevel, Pnm* image) {
  Bytes pnm;
  // The script is passed to the shell between double quotes, so it uses single quotes throughout
  // and must hold no double quote, dollar sign or backquote. With dither=0 Pillow applies a plain
  // threshold, where its default would scatter dots over grey areas.
  const std::string script =
      "import io, sys; from PIL import Image\n"
      "im = Image.open(io.BytesIO(sys.stdin.buffer.read()))\n"
      "if sys.argv[1] == 'bilevel': im = im.convert('L').convert('1', dither=0)\n"
      "b = io.BytesIO(); im.save(b, 'PPM'); sys.stdout.buffer.write(b.getvalue())\n";
  if (ombrel_test::RunCommand(std::string(ombrel_test::Python()) + " -c \"" + script + "\" " +
                                  (bilevel ? "bilevel" : "as-is"),
                              file, &pnm) != 0)
    return false;
  const std::vector<Pnm> images = ParsePnms(pnm);
  // Exactly one image is accepted, so `*image` is written just when the function returns true.
  if (images.size() != 1) return false;
  *image = images[0];
  return true;
}

// The pages jbig2dec gives for a file (every page) or an embedded stream
// with its globals.
std::vector<Pnm> Jbig2dec(const std::string& arguments) {
  Bytes pbm;
  // A failed run gives an empty list, and its messages are thrown away; the callers assert the
  // number of pages, so the failure shows up there. The arguments go into the shell line as they
  // are, so paths in them must come quoted.
  if (ombrel_test::RunCommand("jbig2dec -q -t pbm -o - " + arguments + " 2>/dev/null", {}, &pbm) != 0)
    return {};
  return ParsePnms(pbm);
}

// The checks every JBIG2 page case makes: raw rows, PBM and PNG give the
// same picture as jbig2dec, from a file and from a pipe.
void ExpectPage(const std::string& tool, const std::string& args, const std::string& path,
                const Pnm& truth) {
  // Names the arguments and the file in every failure below, which matters because one test calls
  // this for a long list of files.
  SCOPED_TRACE(args + " " + path);
  const ToolRun pnm = FileAndPipe(tool, "decode jbig2 --format pnm " + args, path);
  // An ASSERT in this helper leaves just the helper: the calling test goes on with its next file,
  // and later checks here are skipped because they would read output that is not there.
  ASSERT_EQ(pnm.status, kExitOk) << pnm.errors;
  EXPECT_EQ(pnm.errors, "");
  const std::vector<Pnm> pages = ParsePnms(pnm.out);
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].magic, "P4");
  EXPECT_EQ(pages[0].width, truth.width);
  EXPECT_EQ(pages[0].height, truth.height);
  // PBM and `truth` both use 1 = black, so neither side is inverted; the call is made for the
  // padding bits.
  EXPECT_TRUE(Rows(pages[0].samples, truth.width, false) == Rows(truth.samples, truth.width, false));
  const ToolRun raw = FileAndPipe(tool, "decode jbig2 " + args, path);
  ASSERT_EQ(raw.status, kExitOk) << raw.errors;
  // Raw rows use 1 = white, so this side is inverted before it is compared with the PBM rows of
  // `truth`. Raw output has no header, so the width has to come from `truth`.
  EXPECT_TRUE(Rows(raw.out, truth.width, true) == Rows(truth.samples, truth.width, false));
  // PNG is run from the file alone. Pillow turns the one-bit PNG back into PBM rows, 1 = black, so
  // it compares with `truth` without an inversion.
  const ToolRun png = Tool(tool, "decode jbig2 --format png " + args, path, false);
  ASSERT_EQ(png.status, kExitOk) << png.errors;
  Pnm back;
  ASSERT_TRUE(PillowPnm(png.out, false, &back));
  EXPECT_TRUE(Rows(back.samples, truth.width, false) == Rows(truth.samples, truth.width, false));
}

using Segment = jbig2_test::SegmentPlace;

// Where a segment's data start.
size_t DataStart(const Segment& s) { return s.end - s.dataLength; }

// The segments of `file` for which `keep` holds, one after the other.
template <typename Keep>
Bytes Pick(const Bytes& file, Keep keep) {
  // Segments are copied whole, header and data, in file order and without the file header, which
  // is the form an embedded stream has. `file` itself must still begin with that header, since the
  // search for segments starts behind it.
  Bytes picked;
  for (const Segment& s : jbig2_test::Segments(file, kJbig2FileHeader))
    if (keep(s)) picked.insert(picked.end(), file.begin() + s.start, file.begin() + s.end);
  return picked;
}

TEST(ImageVerbs, Jbig2PagesAreJbig2decsFromFilesAndPipes) {
  OMBREL_REQUIRE_TOOL(tool);
  OMBREL_REQUIRE_PROGRAM("jbig2dec");
  OMBREL_REQUIRE_PROGRAM(ombrel_test::Python());
  OMBREL_REQUIRE_FIXTURE("jbig2", dir);
  // Every bitmap-*.jbig2 codes bitmap.bmp with another feature (jbig2dec
  // gets some of the refinement and Huffman ones wrong, so the picture
  // itself is the oracle there); the 300-dpi pages and the three pages of the
  // T.88 example are jbig2dec's.
  Bytes bmp;
  ASSERT_TRUE(ombrel_test::ReadFile(dir + "/bitmap.bmp", &bmp));
  Pnm bitmap;
  // The picture is thresholded to one bit per pixel, as the JBIG2 files code it, so that one
  // `bitmap` can serve as the truth for the whole list below.
  ASSERT_TRUE(PillowPnm(bmp, true, &bitmap));
  const char* const files[] = {
      "bitmap.jbig2", "bitmap-customat.jbig2", "bitmap-mmr.jbig2", "bitmap-tpgdon.jbig2",
      "bitmap-template1.jbig2", "bitmap-template2.jbig2", "bitmap-template3.jbig2",
      "bitmap-halftone.jbig2", "bitmap-halftone-10bpp.jbig2", "bitmap-halftone-grid.jbig2",
      "bitmap-refine.jbig2", "bitmap-refine-page.jbig2", "bitmap-symbol.jbig2",
      "bitmap-symbol-global.jbig2", "bitmap-symbol-texthuffrefine.jbig2",
      "bitmap-symbol-symhuffcustom-texthuffcustom.jbig2", "bitmap-stripe.jbig2",
      "bitmap-initially-unknown-size.jbig2", "bitmap-randomaccess.jbig2",
      "bitmap-composite-and-xnor.jbig2"};
  for (const char* name : files) ExpectPage(tool, "", dir + "/" + name, bitmap);
  for (const char* name : {"text-page-symbols.jb2", "dithered-page-generic.jb2"}) {
    const std::vector<Pnm> truth = Jbig2dec(Quote(dir + "/" + name));
    ASSERT_EQ(truth.size(), 1u) << name;
    ExpectPage(tool, "", dir + "/" + name, truth[0]);
  }
  // One file with three pages: page numbers on the command line start at 1 and the list at 0,
  // hence `annex[page - 1]`.
  const std::vector<Pnm> annex = Jbig2dec(Quote(dir + "/annex-h.jbig2"));
  ASSERT_EQ(annex.size(), 3u);
  for (uint32_t page = 1; page <= 3; ++page)
    ExpectPage(tool, "--page " + std::to_string(page), dir + "/annex-h.jbig2", annex[page - 1]);
}

TEST(ImageVerbs, Jbig2GlobalsServeEmbeddedStreamsAndFiles) {
  OMBREL_REQUIRE_TOOL(tool);
  OMBREL_REQUIRE_PROGRAM("jbig2dec");
  OMBREL_REQUIRE_PROGRAM(ombrel_test::Python());
  OMBREL_REQUIRE_FIXTURE("jbig2/bitmap-symbol-global.jbig2", path);
  Bytes file;
  ASSERT_TRUE(ombrel_test::ReadFile(path, &file));
  ombrel_test::TempDir temp;
  const std::string globals = temp.Path("globals"), page = temp.Path("page");
  const std::string bare = temp.Path("bare.jbig2");
  // Segments numbered to page 0 belong to no single page; here they hold the symbol dictionary
  // that the text region on page 1 refers to.
  ASSERT_TRUE(ombrel_test::WriteFile(globals, Pick(file, [](const Segment& s) { return s.page == 0; })));
  // Type 51 is the end-of-file segment. It belongs to the file form and has no place in an
  // embedded stream, so it is left out.
  ASSERT_TRUE(ombrel_test::WriteFile(
      page, Pick(file, [](const Segment& s) { return s.page == 1 && s.type != 51; })));
  // The file without its global segments, which then come from --globals.
  Bytes withoutGlobals(file.begin(), file.begin() + kJbig2FileHeader);
  // The file header is already in place, so the result is still a JBIG2 file, which tests
  // --globals with a file as well as with an embedded stream.
  const Bytes rest = Pick(file, [](const Segment& s) { return s.page != 0; });
  withoutGlobals.insert(withoutGlobals.end(), rest.begin(), rest.end());
  ASSERT_TRUE(ombrel_test::WriteFile(bare, withoutGlobals));

  const std::vector<Pnm> truth = Jbig2dec("-e " + Quote(globals) + " " + Quote(page));
  ASSERT_EQ(truth.size(), 1u);
  const std::vector<Pnm> whole = Jbig2dec(Quote(path));
  ASSERT_EQ(whole.size(), 1u);
  // Checks the split before the tool is judged by it: if `Pick` had lost or misplaced a segment,
  // jbig2dec would not get the same picture from the two parts as from the whole file.
  EXPECT_TRUE(truth[0].samples == whole[0].samples);
  ExpectPage(tool, "--globals " + Quote(globals), page, truth[0]);
  ExpectPage(tool, "--globals " + Quote(globals), bare, truth[0]);
  // Globals read from a pipe (standard input), the stream from a file.
  Bytes piped;
  ASSERT_EQ(ombrel_test::RunCommand("cat " + Quote(globals) + " | " + Quote(tool) +
                                        " decode jbig2 --format pnm --globals /dev/stdin " +
                                        Quote(page),
                                    {}, &piped), 0);
  const std::vector<Pnm> fromPipe = ParsePnms(piped);
  ASSERT_EQ(fromPipe.size(), 1u);
  EXPECT_TRUE(fromPipe[0].samples == truth[0].samples);
  // Without them the text region refers to a dictionary that is not there.
  for (const std::string& input : {page, bare}) {
    const ToolRun run = FileAndPipe(tool, "decode jbig2 --format pnm", input);
    // Just a status other than success is asked for, together with the reason in the message, and
    // the file and pipe runs must agree on both.
    EXPECT_NE(run.status, kExitOk);
    EXPECT_NE(run.errors.find("which is not there"), std::string::npos) << run.errors;
  }
}

TEST(ImageVerbs, Jbig2MessagesAndStatuses) {
  OMBREL_REQUIRE_TOOL(tool);
  OMBREL_REQUIRE_FIXTURE("jbig2/annex-h.jbig2", annex);
  OMBREL_REQUIRE_FIXTURE("jbig2/bitmap.jbig2", bitmap);
  ombrel_test::TempDir temp;
  Bytes file, plain;
  ASSERT_TRUE(ombrel_test::ReadFile(annex, &file));
  ASSERT_TRUE(ombrel_test::ReadFile(bitmap, &plain));
  const std::vector<Segment> segments = jbig2_test::Segments(file, kJbig2FileHeader);
  ASSERT_GE(segments.size(), 3u);
  const Segment& second = segments[1];
  // Cut one byte short of the second segment's end.
  const std::string cut = temp.Path("cut.jbig2");
  // The segment header stays whole and one byte of its data is missing, which is why the expected
  // warning says `dataLength - 1` of `dataLength` bytes.
  ASSERT_TRUE(ombrel_test::WriteFile(cut, Bytes(file.begin(), file.begin() + second.end - 1)));
  // A generic region with six bytes of its data changed, in a file and as
  // an embedded stream.
  const std::vector<Segment> plainSegments = jbig2_test::Segments(plain, kJbig2FileHeader);
  // Points into `plainSegments`, which therefore has to outlive it. If several generic regions
  // were there, the last would be taken.
  const Segment* region = nullptr;
  for (const Segment& s : plainSegments)
    if (s.type == 38 || s.type == 39) region = &s;
  ASSERT_NE(region, nullptr);
  Bytes damaged = plain;
  // Changes six bytes from the middle of the data on: for data from 100 to 200 those at 150 to
  // 155. Segment headers and lengths stay intact, so the places found in `plain` also hold in
  // `damaged`. XOR with a value other than zero changes each of the six for certain.
  for (size_t i = 0; i < 6; ++i) damaged[(DataStart(*region) + region->end) / 2 + i] ^= 0x5A;
  const std::string damagedFile = temp.Path("damaged.jbig2"), damagedStream = temp.Path("damaged");
  ASSERT_TRUE(ombrel_test::WriteFile(damagedFile, damaged));
  ASSERT_TRUE(ombrel_test::WriteFile(
      damagedStream, Pick(damaged, [](const Segment& s) { return s.page == 1 && s.type != 51; })));
  const std::string embedded = temp.Path("embedded");
  ASSERT_TRUE(ombrel_test::WriteFile(
      embedded, Pick(plain, [](const Segment& s) { return s.page == 1 && s.type != 51; })));
  const std::string headerOnly = temp.Path("header.jbig2");
  // The header is copied unchanged but no segment follows it, and the message expected below
  // counts 0 pages.
  ASSERT_TRUE(ombrel_test::WriteFile(headerOnly, Bytes(file.begin(), file.begin() + kJbig2FileHeader)));

  // A regular expression, hence the escaped parentheses. The row at which the decoder runs out of
  // data is left open, while the segment, its type and the 400 rows of the page are fixed.
  const std::string damage =
      "segment 1 \\(type 39\\) of page 1 is damaged: the arithmetic data end at row [0-9]+ of 400";
  struct Case {
    std::string args, input;
    int status;
    std::string errors;  // a regular expression for all of standard error
    size_t outputSize;   // bytes of standard output (raw rows)
  };
  // Damaged or cut input still gives a page of full size along with the warning: 8 bytes a row for
  // 56 rows is 448 bytes, and 50 bytes a row for 400 rows is 20000. Failures and usage errors must
  // leave standard output empty.
  const Case cases[] = {
      {"--page 4", annex, kExitFailure, "ombrel: " + annex + " has no page 4 \\(3 pages\\)\n", 0},
      {"", headerOnly, kExitFailure, "ombrel: " + headerOnly + " has no page 1 \\(0 pages\\)\n", 0},
      {"--page 2", embedded, kExitFailure,
       "ombrel: an embedded JBIG2 stream holds one page; --page 2 needs a JBIG2 file\n", 0},
      {"--page 0", annex, 2, "ombrel: --page must be a page number from 1\n", 0},
      {"--globals /nonexistent/g", embedded, kExitFailure,
       "ombrel: cannot open /nonexistent/g: No such file or directory\n", 0},
      {"", cut, kExitWarning,
       "ombrel: warning: the data end inside segment " + std::to_string(second.number) + " \\(" +
           std::to_string(second.dataLength - 1) + " of " +
           std::to_string(second.dataLength) +
           " data bytes\\); it is decoded as far as its data go\n",
       8 * 56},
      {"", damagedFile, kExitWarning,
       "ombrel: warning: JBIG2 decoding of page 1: 1 segment damaged or failed \\(first: " +
           damage + "\\)\nombrel: warning: damaged data \\(1 place; first: JBIG2 in segment 1: " +
           damage + "\\)\n",
       50 * 400},
      {"", damagedStream, kExitWarning,
       "ombrel: warning: JBIG2Decode: 1 segment damaged or failed \\(first: " + damage +
           "\\)\nombrel: warning: damaged data \\(1 place; first: JBIG2 in segment 1: " + damage +
           "\\)\n",
       50 * 400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args + " " + c.input);
    const ToolRun run = Tool(tool, "decode jbig2 " + c.args, c.input, false);
    EXPECT_EQ(run.status, c.status);
    // regex_match has to cover the whole text, so an additional warning line fails the case too.
    // Paths are put into the expression unescaped: a dot in one matches itself, but a path with
    // other special characters would not.
    EXPECT_TRUE(std::regex_match(run.errors, std::regex(c.errors))) << run.errors;
    EXPECT_EQ(run.out.size(), c.outputSize);
    // Through a pipe: the same, the input named "-".
    const ToolRun piped = Tool(tool, "decode jbig2 " + c.args, c.input, true);
    // The messages of the piped run are not compared here, because they give the input another
    // name; status and bytes must still be the same.
    EXPECT_EQ(piped.status, c.status);
    EXPECT_TRUE(piped.out == run.out);
    if (c.status == 3) {
      // PNM rows are the raw rows inverted.
      const ToolRun pnm = Tool(tool, "decode jbig2 --format pnm " + c.args, c.input, false);
      EXPECT_EQ(pnm.status, c.status);
      const std::vector<Pnm> pages = ParsePnms(pnm.out);
      ASSERT_EQ(pages.size(), 1u);
      EXPECT_TRUE(Rows(pages[0].samples, pages[0].width, false) == Rows(run.out, pages[0].width, true));
    }
  }
}

// The pixels opj_decompress gives, in the tool's raw layout (R, G, B).
Bytes OpjPixels(const std::string& path) {
  ombrel_test::TempDir temp;
  Bytes pixels;
  // If the script fails the result is empty, and the caller's check for an empty picture stops the
  // test instead of comparing with nothing.
  if (ombrel_test::RunCommand(std::string(ombrel_test::Python()) + " " + Quote(J2K_ORACLE_SCRIPT) +
                                  " opj " + Quote(path) + " " + Quote(temp.path()),
                              {}, &pixels) != 0)
    return {};
  return pixels;
}

TEST(ImageVerbs, JpxRowsAreOpjDecompressesFromFilesAndPipes) {
  OMBREL_REQUIRE_TOOL(tool);
  OMBREL_REQUIRE_PROGRAM("opj_decompress");
  OMBREL_REQUIRE_PROGRAM("opj_compress");
  OMBREL_REQUIRE_PROGRAM(ombrel_test::Python());
  OMBREL_REQUIRE_FIXTURE("jpeg2000", dir);
  // 16-bit samples (grey and colour), coded here by opj_compress.
  ombrel_test::TempDir temp;
  struct Deep {
    const char* name;
    const char* magic;
    uint32_t width, height, channels;
  };
  std::vector<std::string> files;
  for (const Deep& d : {Deep{"grey16", "P5", 37, 23, 1}, Deep{"rgb16", "P6", 19, 11, 3}}) {
    // A maxval of 65535 makes each sample two bytes wide, the high byte first.
    Bytes pnm = ombrel_test::ToBytes(std::string(d.magic) + "\n" + std::to_string(d.width) + " " +
                                     std::to_string(d.height) + "\n65535\n");
    for (uint32_t i = 0; i < d.width * d.height * d.channels; ++i) {
      // A fixed pattern that runs over the 16-bit range, so a mix-up of the two bytes would show.
      // For grey16 and i = 40: 40 * 2749 + 1 * 911 = 110871, which the mask brings to 45335 or
      // 0xB117, stored as B1 17.
      const uint32_t v = (i * 2749 + (i / d.width) * 911) & 0xFFFF;
      pnm.push_back(static_cast<uint8_t>(v >> 8));
      pnm.push_back(static_cast<uint8_t>(v));
    }
    const std::string source = temp.Path(std::string(d.name) + ".pnm");
    // opj_compress picks the format by the extension, so the grey picture is coded in a JP2 file
    // and the colour one as a bare code stream.
    const std::string coded = temp.Path(std::string(d.name) + (d.channels == 1 ? ".jp2" : ".j2k"));
    ASSERT_TRUE(ombrel_test::WriteFile(source, pnm));
    // Three resolutions mean two halvings, which suits pictures this small: 11 rows become 6 and
    // then 3.
    ASSERT_EQ(ombrel_test::RunCommand("opj_compress -n 3 -i " + Quote(source) + " -o " + Quote(coded) +
                                          " >/dev/null 2>&1",
                                      {}, nullptr), 0);
    files.push_back(coded);
  }
  for (const char* name :
       {"buggie-gray.jpf", "cmyk-small.jpf", "indexed-small.jp2", "jasper-rgba-u8-cbstyle-01-bypass.jp2",
        "jasper-tile4x2-res5.jp2", "kakadu-lossless-cmyk-u8-prog1-layers1-res6.jp2",
        "kakadu-lossless-gray-u8-prog1-layers1-res6.jp2",
        "kakadu-lossless-rgb-u8-prog1-layers1-res6-mct.jp2",
        "kakadu-lossy-rgba-u8-prog0-layers1-res6-mct.jp2", "openjpeg-lossless-bgra-u8.jp2",
        "openjpeg-lossless-rgba-u4.jp2", "openjpeg-lossless-rgba-u8-PLT.jp2", "layers5-res5.jp2"})
    files.push_back(dir + "/" + name);
  for (const std::string& path : files) {
    SCOPED_TRACE(path);
    Bytes expected = OpjPixels(path);
    ASSERT_FALSE(expected.empty());
    const ToolRun pnm = FileAndPipe(tool, "decode jpx --format pnm", path);
    ASSERT_EQ(pnm.status, kExitOk) << pnm.errors;
    EXPECT_EQ(pnm.errors, "");
    const std::vector<Pnm> images = ParsePnms(pnm.out);
    ASSERT_EQ(images.size(), 1u);
    // The channel count is taken from the tool's PNM, as the oracle gives bare pixels without a
    // header. The swap below changes `expected` in place, so it must come before the three
    // comparisons, which all use the same order of colours.
    const size_t channels = images[0].magic == "P6" ? 3 : 1;
    // The oracle gives B, G, R; the tool R, G, B.
    if (channels == 3)
      for (size_t i = 0; i + 2 < expected.size(); i += 3) std::swap(expected[i], expected[i + 2]);
    EXPECT_TRUE(images[0].samples == expected) << "PNM differs from opj_decompress";
    // One thread here and the default number in the PNM run, with the same pixels expected from
    // both.
    const ToolRun raw = FileAndPipe(tool, "decode jpx --threads 1", path);
    ASSERT_EQ(raw.status, kExitOk);
    EXPECT_TRUE(raw.out == expected) << "raw rows differ from opj_decompress";
    const ToolRun png = Tool(tool, "decode jpx --format png", path, false);
    ASSERT_EQ(png.status, kExitOk);
    Pnm back;
    ASSERT_TRUE(PillowPnm(png.out, false, &back));
    EXPECT_TRUE(back.samples == expected) << "PNG differs from opj_decompress";
  }
}

TEST(ImageVerbs, JpxIndicesCutDataAndFailures) {
  OMBREL_REQUIRE_TOOL(tool);
  OMBREL_REQUIRE_PROGRAM(ombrel_test::Python());
  OMBREL_REQUIRE_FIXTURE("jpeg2000/indexed-small.jp2", indexed);
  OMBREL_REQUIRE_FIXTURE("jpeg2000/layers5-res5.jp2", layers);
  // For a palette picture Pillow's tobytes gives the palette indices and not colours, which is
  // what --indices should output: six pixels, one byte each.
  Bytes indices;
  ASSERT_EQ(ombrel_test::RunCommand(
                std::string(ombrel_test::Python()) +
                    " -c \"import sys; from PIL import Image;"
                    " sys.stdout.buffer.write(Image.open(sys.argv[1]).tobytes())\" " + Quote(indexed),
                {}, &indices), 0);
  ASSERT_EQ(indices.size(), 6u);
  Bytes file;
  ASSERT_TRUE(ombrel_test::ReadFile(layers, &file));
  ombrel_test::TempDir temp;
  const std::string cut = temp.Path("cut.jp2"), head = temp.Path("head.jp2");
  ASSERT_TRUE(ombrel_test::WriteFile(cut, Bytes(file.begin(), file.begin() + file.size() / 2)));
  ASSERT_TRUE(ombrel_test::WriteFile(head, Bytes(file.begin(), file.begin() + 40)));
  // The position of the damage and the length of the cut data are the same number, because the
  // file is cut at half its size, rounded down. Parentheses are escaped as this is matched as a
  // regular expression.
  const std::string partial =
      "ombrel: warning: JPXDecode: the data are damaged after some output \\(the output is "
      "partial\\) \\(result 0x42050017\\)\nombrel: warning: damaged data \\(2 places; first: JPX "
      "at byte " + std::to_string(file.size() / 2) + ": the code stream is cut: " +
      std::to_string(file.size() / 2) + " of " + std::to_string(file.size()) +
      " bytes, the rest decoded as empty packets\\)\n";
  // The result code may be any eight hexadecimal digits, so the case does not depend on which step
  // of reading the header gave up.
  const std::string noImage =
      "ombrel: JPXDecode failed: the image header could not be read, or there is no image "
      "\\(result 0x[0-9A-F]{8}\\)\n";
  struct Case {
    std::string args, input;
    int status;
    std::string errors;  // a regular expression for all of standard error
    std::string magic;   // the PNM's, with --format pnm
    size_t samples;      // bytes of raw rows
  };
  // The indexed picture has 6 pixels: 6 bytes as indices and 6 * 3 = 18 as colours. The other one
  // is 119 x 101 with three channels, 36057 bytes. It has no palette, so --indices changes nothing
  // there and the PNM stays a P6, and cutting it does not change the size of the output.
  const Case cases[] = {
      {"--indices", indexed, kExitOk, "", "", 6},
      {"--indices --format pnm", indexed, kExitOk, "", "P5", 6},
      {"", indexed, kExitOk, "", "", 18},
      {"--indices", layers, kExitOk, "", "", 119 * 101 * 3},
      {"", cut, kExitWarning, partial, "", 119 * 101 * 3},
      {"--format pnm --threads 2", cut, kExitWarning, partial, "P6", 119 * 101 * 3},
      {"--indices --format pnm", cut, kExitWarning, partial, "P6", 119 * 101 * 3},
      {"", head, kExitFailure, noImage, "", 0},
      {"--format pnm", indexed + "-not-there", kExitFailure,
       "ombrel: cannot open " + indexed + "-not-there: No such file or directory\n", "", 0},
      {"--threads 0", layers, 2, "ombrel: --threads takes 1 to 1024\n", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args + " " + c.input);
    const ToolRun run = Tool(tool, "decode jpx " + c.args, c.input, false);
    EXPECT_EQ(run.status, c.status);
    EXPECT_TRUE(std::regex_match(run.errors, std::regex(c.errors))) << run.errors;
    // An empty magic stands for raw rows or for a run that gives no output; in both cases the size
    // of standard output itself is checked.
    if (c.magic.empty()) {
      EXPECT_EQ(run.out.size(), c.samples);
    } else {
      const std::vector<Pnm> images = ParsePnms(run.out);
      ASSERT_EQ(images.size(), 1u);
      EXPECT_EQ(images[0].magic, c.magic);
      EXPECT_EQ(images[0].samples.size(), c.samples);
    }
    // Sizes alone would not tell indices from other bytes, so the contents are compared too,
    // straight from raw rows or from behind the PNM header.
    if (c.args.find("--indices") != std::string::npos && c.input == indexed) {
      EXPECT_TRUE(c.magic.empty() ? run.out == indices : ParsePnms(run.out)[0].samples == indices);
    }
    // A missing file cannot be tried through a pipe: `cat` would report it, and the tool would
    // just see empty input. Usage errors are not repeated either.
    if (c.status != 2 && c.input.find("not-there") == std::string::npos) {
      const ToolRun piped = Tool(tool, "decode jpx " + c.args, c.input, true);
      EXPECT_EQ(piped.status, c.status);
      EXPECT_TRUE(piped.out == run.out);
    }
  }
}

// Both verbs take their input whole in memory: a pipe needs no temporary
// file (TMPDIR pointing nowhere), for every output format and --indices.
TEST(ImageVerbs, PipesNeedNoTemporaryFile) {
  OMBREL_REQUIRE_TOOL(tool);
  OMBREL_REQUIRE_FIXTURE("jpeg2000/indexed-small.jp2", indexed);
  OMBREL_REQUIRE_FIXTURE("jbig2/bitmap.jbig2", bitmap);
  Bytes plain;
  ASSERT_TRUE(ombrel_test::ReadFile(bitmap, &plain));
  ombrel_test::TempDir temp;
  // The page as an embedded stream, beside the JBIG2 file it comes from, so that both forms of
  // input are tried through a pipe.
  const std::string embedded = temp.Path("embedded");
  ASSERT_TRUE(ombrel_test::WriteFile(
      embedded, Pick(plain, [](const Segment& s) { return s.page == 1 && s.type != 51; })));
  struct Case {
    std::string args, input;
  };
  const Case cases[] = {
      {"decode jpx", indexed},
      {"decode jpx --indices", indexed},
      {"decode jpx --format png", indexed},
      {"decode jbig2 --format pnm", embedded},
      {"decode jbig2 --format png", bitmap},
      {"decode jbig2", embedded},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const ToolRun file = Tool(tool, c.args, c.input, false);
    // The folder does not exist, so an attempt to create a temporary file in it would fail and
    // show up as a bad status or a message.
    const ToolRun piped = Tool(tool, c.args, c.input, true, "TMPDIR=/nonexistent/tmp");
    EXPECT_EQ(file.status, kExitOk) << file.errors;
    EXPECT_EQ(piped.status, kExitOk) << piped.errors;
    // Without this check two runs that both wrote nothing would count as equal.
    EXPECT_FALSE(file.out.empty());
    EXPECT_TRUE(piped.out == file.out);
  }
}

}  // namespace
