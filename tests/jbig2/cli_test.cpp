// `ombrel decode jbig2` and `ombrel info jbig2` on files made by other
// encoders, checked against the pictures they were made from (read by
// Pillow) and against the segment structure read here.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "stream_builder.h"
#include "test_support.h"

namespace {

using ombrel_test::Bytes;

std::string Quote(const std::string& text) { return "'" + text + "'"; }

// The tool's path quoted for the shell.
#define REQUIRE_TOOL(var)                       \
  OMBREL_REQUIRE_TOOL(var##Path);               \
  const std::string var = Quote(var##Path)

// A bilevel picture: packed rows, 1 = black, padding bits cleared.
struct Picture {
  uint32_t width = 0, height = 0;
  Bytes rows;
  bool operator==(const Picture& o) const {
    return width == o.width && height == o.height && rows == o.rows;
  }
};

// Parses a P4 file (a single space or newline after each header field).
bool ParsePbm(const Bytes& data, Picture* picture) {
  std::string text(data.begin(), data.end());
  if (text.compare(0, 2, "P4") != 0) return false;
  size_t pos = 2;
  uint64_t fields[2];
  for (uint64_t& field : fields) {
    while (pos < text.size() && isspace(static_cast<unsigned char>(text[pos]))) ++pos;
    if (pos >= text.size() || !isdigit(static_cast<unsigned char>(text[pos]))) return false;
    field = 0;
    while (pos < text.size() && isdigit(static_cast<unsigned char>(text[pos])))
      field = field * 10 + static_cast<uint64_t>(text[pos++] - '0');
  }
  ++pos;
  picture->width = static_cast<uint32_t>(fields[0]);
  picture->height = static_cast<uint32_t>(fields[1]);
  const size_t rowBytes = (picture->width + 7) / 8;
  if (data.size() - pos != rowBytes * picture->height) return false;
  picture->rows.assign(data.begin() + static_cast<std::ptrdiff_t>(pos), data.end());
  if (picture->width % 8)
    for (size_t y = 0; y < picture->height; ++y)
      picture->rows[y * rowBytes + rowBytes - 1] &= static_cast<uint8_t>(0xFF << (8 - picture->width % 8));
  return true;
}

// The picture of a BMP or PNG file as Pillow reads it (thresholded, no dithering).
bool PillowPicture(const std::string& path, Picture* picture) {
  Bytes pbm;
  const std::string script =
      "import io, sys; from PIL import Image\n"
      "im = Image.open(sys.argv[1]).convert('L').convert('1', dither=0)\n"
      "b = io.BytesIO(); im.save(b, 'PPM'); sys.stdout.buffer.write(b.getvalue())\n";
  if (ombrel_test::RunCommand(std::string(ombrel_test::Python()) + " -c \"" + script + "\" " +
                                  Quote(path),
                              {}, &pbm) != 0)
    return false;
  return ParsePbm(pbm, picture);
}

using Segment = jbig2_test::SegmentPlace;
using jbig2_test::Segments;

constexpr size_t kFileHeaderSize = 13;  // with the page count

// Splits a sequential file into its global segments (page 0) and the page's
// own, both without the file header, as a PDF holds them.
void SplitEmbedded(const Bytes& file, Bytes* globals, Bytes* page) {
  for (const Segment& s : Segments(file, kFileHeaderSize)) {
    Bytes* to = s.page == 0 ? globals : page;
    to->insert(to->end(), file.begin() + static_cast<std::ptrdiff_t>(s.start),
               file.begin() + static_cast<std::ptrdiff_t>(s.end));
  }
}

Bytes Inverted(Bytes bytes) {
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(~b);
  return bytes;
}

TEST(Jbig2CommandLine, DecodesFilesToThePicturesTheyCameFrom) {
  REQUIRE_TOOL(tool);
  OMBREL_REQUIRE_FIXTURE("jbig2/bitmap.bmp", bmp);
  Picture truth;
  ASSERT_TRUE(PillowPicture(bmp, &truth));
  ASSERT_EQ(truth.width, 399u);
  const std::string dir = ombrel_test::FixturesDir() + "/jbig2/";
  // Generic (arithmetic and MMR), symbol, striped and random-access files.
  for (const char* name : {"bitmap.jbig2", "bitmap-mmr.jbig2", "bitmap-symbol.jbig2",
                           "bitmap-stripe.jbig2", "bitmap-randomaccess.jbig2"}) {
    SCOPED_TRACE(name);
    Bytes out;
    ASSERT_EQ(ombrel_test::RunCommand(tool + " decode jbig2 --format pnm " + Quote(dir + name), {},
                                      &out), 0);
    Picture picture;
    ASSERT_TRUE(ParsePbm(out, &picture));
    EXPECT_TRUE(picture == truth);
  }
  // Standard input, PNG output.
  Bytes file, png;
  ASSERT_TRUE(ombrel_test::ReadFile(dir + "bitmap.jbig2", &file));
  ASSERT_EQ(ombrel_test::RunCommand(tool + " decode JBIG2Decode --format png", file, &png), 0);
  ASSERT_GT(png.size(), 8u);
  EXPECT_EQ(png[1], 'P');
}

TEST(Jbig2CommandLine, DecodesTheTextPage) {
  REQUIRE_TOOL(tool);
  OMBREL_REQUIRE_FIXTURE("jbig2/text-page-symbols.jb2", symbols);
  OMBREL_REQUIRE_FIXTURE("jbig2/text-page.png", png);
  Picture truth;
  ASSERT_TRUE(PillowPicture(png, &truth));
  ombrel_test::TempDir temp;
  ASSERT_EQ(ombrel_test::RunCommand(tool + " decode jbig2 --format pnm " + Quote(symbols) + " " +
                                        Quote(temp.Path("page.pbm")),
                                    {}, nullptr), 0);
  Bytes out;
  Picture picture;
  ASSERT_TRUE(ombrel_test::ReadFile(temp.Path("page.pbm"), &out));
  ASSERT_TRUE(ParsePbm(out, &picture));
  EXPECT_EQ(picture.width, 2480u);
  EXPECT_TRUE(picture == truth);
}

TEST(Jbig2CommandLine, EmbeddedStreamsWithAndWithoutGlobals) {
  REQUIRE_TOOL(tool);
  OMBREL_REQUIRE_FIXTURE("jbig2/bitmap-symbol-global.jbig2", path);
  const std::string dir = ombrel_test::FixturesDir() + "/jbig2/";
  Picture truth;
  ASSERT_TRUE(PillowPicture(dir + "bitmap.bmp", &truth));
  Bytes file, globals, page;
  ASSERT_TRUE(ombrel_test::ReadFile(path, &file));
  SplitEmbedded(file, &globals, &page);
  ASSERT_FALSE(globals.empty());
  ombrel_test::TempDir temp;
  ASSERT_TRUE(ombrel_test::WriteFile(temp.Path("globals"), globals));
  Bytes out;
  ASSERT_EQ(ombrel_test::RunCommand(tool + " decode jbig2 --format pnm --globals " +
                                        Quote(temp.Path("globals")),
                                    page, &out), 0);
  Picture picture;
  ASSERT_TRUE(ParsePbm(out, &picture));
  EXPECT_TRUE(picture == truth);
  // Without its dictionary the page cannot come out right.
  out.clear();
  const int status = ombrel_test::RunCommand(tool + " decode jbig2 --format pnm 2>/dev/null", page, &out);
  EXPECT_TRUE(status != 0 || !ParsePbm(out, &picture) || !(picture == truth));
  // Raw rows: (width + 7) / 8 bytes each, 1 = white.
  Bytes plain, raw;
  ASSERT_TRUE(ombrel_test::ReadFile(dir + "bitmap.jbig2", &plain));
  ASSERT_EQ(ombrel_test::RunCommand(tool + " decode jbig2",
                                    Bytes(plain.begin() + kFileHeaderSize, plain.end()), &raw), 0);
  Picture fromRaw{truth.width, truth.height, Inverted(raw)};
  Bytes reframed = ombrel_test::ToBytes("P4\n399 400\n");
  reframed.insert(reframed.end(), fromRaw.rows.begin(), fromRaw.rows.end());
  ASSERT_TRUE(ParsePbm(reframed, &fromRaw));  // masks the padding bits
  EXPECT_TRUE(fromRaw == truth);
  // The same raw rows from the file itself.
  Bytes rawFromFile;
  ASSERT_EQ(ombrel_test::RunCommand(tool + " decode jbig2 --format raw", plain, &rawFromFile), 0);
  EXPECT_TRUE(rawFromFile == raw);
}

TEST(Jbig2CommandLine, InfoListsOrganisationPagesAndSegments) {
  REQUIRE_TOOL(tool);
  OMBREL_REQUIRE_FIXTURE("jbig2/annex-h.jbig2", annex);
  const std::string dir = ombrel_test::FixturesDir() + "/jbig2/";
  Bytes out;
  ASSERT_EQ(ombrel_test::RunCommand(tool + " info jbig2 " + Quote(annex), {}, &out), 0);
  std::string text = ombrel_test::ToString(out);
  EXPECT_NE(text.find("organisation: sequential file\n"), std::string::npos) << text;
  EXPECT_NE(text.find("pages: 3\n"), std::string::npos) << text;
  EXPECT_NE(text.find("page 1: 64 x 56"), std::string::npos) << text;
  EXPECT_NE(text.find("page 3: 37 x 8"), std::string::npos) << text;
  EXPECT_EQ(text.find("segment "), std::string::npos);

  // Every segment, as the structure read here has it.
  Bytes file;
  ASSERT_TRUE(ombrel_test::ReadFile(dir + "bitmap-symbol-global.jbig2", &file));
  ASSERT_EQ(ombrel_test::RunCommand(tool + " info jbig2 --segments -", file, &out), 0);
  text = ombrel_test::ToString(out);
  const std::vector<Segment> segments = Segments(file, kFileHeaderSize);
  ASSERT_GE(segments.size(), 3u);
  for (const Segment& s : segments) {
    std::string referred;
    for (uint32_t r : s.referred) referred += (referred.empty() ? "" : " ") + std::to_string(r);
    const std::string line = "segment " + std::to_string(s.number) + ": ";
    const size_t at = text.find(line);
    ASSERT_NE(at, std::string::npos) << text;
    const std::string rest = text.substr(at, text.find('\n', at) - at);
    EXPECT_NE(rest.find(", page " + std::to_string(s.page) + ", refers to " +
                        (referred.empty() ? "none" : referred) + ", " +
                        std::to_string(s.dataLength) + " bytes"),
              std::string::npos)
        << rest;
    if (s.type == 0) {
      EXPECT_NE(rest.find(": symbol dictionary,"), std::string::npos) << rest;
    }
    if (s.type == 48) {
      EXPECT_NE(rest.find(": page information,"), std::string::npos) << rest;
    }
  }
  ASSERT_TRUE(ombrel_test::ReadFile(dir + "bitmap.jbig2", &file));
  ASSERT_EQ(ombrel_test::RunCommand(tool + " info jbig2 - --segments", file, &out), 0);
  text = ombrel_test::ToString(out);
  EXPECT_NE(text.find(": generic region (immediate lossless), page 1, refers to none, "),
            std::string::npos) << text;
  EXPECT_NE(text.find("page 1: 399 x 400"), std::string::npos) << text;

  ASSERT_EQ(ombrel_test::RunCommand(tool + " info jbig2 " + Quote(dir + "bitmap-randomaccess.jbig2"),
                                    {}, &out), 0);
  EXPECT_NE(ombrel_test::ToString(out).find("organisation: random-access file\n"), std::string::npos);
  ASSERT_EQ(ombrel_test::RunCommand(tool + " info jbig2 -",
                                    Bytes(file.begin() + kFileHeaderSize, file.end()), &out), 0);
  EXPECT_NE(ombrel_test::ToString(out).find("organisation: embedded stream\n"), std::string::npos);
  EXPECT_NE(ombrel_test::ToString(out).find("page 1: 399 x 400"), std::string::npos);
}

TEST(Jbig2CommandLine, PagesAndInputsThatDoNotExist) {
  REQUIRE_TOOL(tool);
  OMBREL_REQUIRE_FIXTURE("jbig2/annex-h.jbig2", annex);
  Bytes out;
  // The third page of T.88 Annex H is 37 x 8.
  ASSERT_EQ(ombrel_test::RunCommand(tool + " decode jbig2 --page 3 --format pnm " + Quote(annex), {},
                                    &out), 0);
  Picture picture;
  ASSERT_TRUE(ParsePbm(out, &picture));
  EXPECT_EQ(picture.width, 37u);
  EXPECT_EQ(picture.height, 8u);
  ASSERT_EQ(ombrel_test::RunCommand(tool + " decode jbig2 --page 4 " + Quote(annex) + " 2>&1", {},
                                    &out), 1);
  EXPECT_NE(ombrel_test::ToString(out).find("no page 4 (3 pages)"), std::string::npos)
      << ombrel_test::ToString(out);
  EXPECT_EQ(ombrel_test::RunCommand(tool + " decode jbig2 --page 0 " + Quote(annex) + " 2>/dev/null",
                                    {}, &out), 2);
  EXPECT_EQ(ombrel_test::RunCommand(tool + " decode jbig2 --format gif " + Quote(annex) +
                                        " 2>/dev/null",
                                    {}, &out), 2);
  // Not JBIG2 at all.
  ASSERT_EQ(ombrel_test::RunCommand(tool + " decode jbig2 2>&1",
                                    ombrel_test::ToBytes("%PDF-1.4 this is no JBIG2 data\n"), &out),
            1);
  EXPECT_NE(ombrel_test::ToString(out).find("failed"), std::string::npos) << ombrel_test::ToString(out);
  ASSERT_EQ(ombrel_test::RunCommand(tool + " decode jbig2 2>/dev/null", {}, &out), 1);
  // A file header with nothing after it has no pages.
  const Bytes header = {0x97, 0x4A, 0x42, 0x32, 0x0D, 0x0A, 0x1A, 0x0A, 0x01, 0, 0, 0, 1};
  ASSERT_EQ(ombrel_test::RunCommand(tool + " decode jbig2 2>&1", header, &out), 1);
  EXPECT_NE(ombrel_test::ToString(out).find("no page 1 (0 pages)"), std::string::npos)
      << ombrel_test::ToString(out);
  // Data that end inside a segment: the page without it, and a warning.
  Bytes file;
  ASSERT_TRUE(ombrel_test::ReadFile(annex, &file));
  const std::vector<Segment> segments = Segments(file, kFileHeaderSize);
  ASSERT_GE(segments.size(), 3u);
  const Segment& second = segments[1];
  ASSERT_GT(second.dataLength, 1u);
  const Bytes cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(second.end - 1));
  ASSERT_EQ(ombrel_test::RunCommand(tool + " decode jbig2 2>&1 >/dev/null", cut, &out), 3);
  EXPECT_NE(ombrel_test::ToString(out).find("the data end inside segment " +
                                            std::to_string(second.number)),
            std::string::npos)
      << ombrel_test::ToString(out);
  ASSERT_EQ(ombrel_test::RunCommand(tool + " info jbig2 -", cut, &out), 0);
  EXPECT_NE(ombrel_test::ToString(out).find("incomplete: the data end inside segment"),
            std::string::npos);
  EXPECT_EQ(ombrel_test::RunCommand(tool + " decode jbig2 --globals /nonexistent/g 2>/dev/null",
                                    header, &out), 1);
}

}  // namespace
