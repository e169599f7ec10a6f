// The test fixtures, made by three other encoders: every file decodes to
// exactly the reported layout, to the pixels opj_decompress gives, and the
// lossless ones to their reference pictures.
#include "j2k_helpers.h"

namespace ombrel_test {
namespace {

struct Fixture {
  const char* name;
  const char* reference;  // the picture a lossless file must match, or null
  uint32_t components;    // as reported and written
};

const Fixture kFixtures[] = {
    {"buggie-gray.jpf", nullptr, 1},
    {"cmyk-small.jpf", nullptr, 3},
    {"indexed-small.jp2", nullptr, 3},
    {"jasper-rgba-u8-cbstyle-01-bypass.jp2", "ref.png", 3},
    {"jasper-rgba-u8-cbstyle-04-termall.jp2", "ref.png", 3},
    {"jasper-tile4x2-res5.jp2", "ref.png", 3},
    {"kakadu-lossless-cmyk-u8-prog1-layers1-res6.jp2", nullptr, 3},
    {"kakadu-lossless-gray-u8-prog1-layers1-res6.jp2", "ref-gray.png", 1},
    {"kakadu-lossless-rgb-u8-prog1-layers1-res6-mct.jp2", "ref-rgb.png", 3},
    {"kakadu-lossy-rgba-u8-prog0-layers1-res6-mct.jp2", nullptr, 3},
    {"openjpeg-lossless-bgra-u8.jp2", "ref.png", 3},
    {"openjpeg-lossless-rgba-u4.jp2", nullptr, 3},
    {"openjpeg-lossless-rgba-u8-PLT.jp2", "ref.png", 3},
};

std::string Oracle(const std::string& arguments) {
  return std::string(Python()) + " '" J2K_ORACLE_SCRIPT "' " + arguments;
}

TEST(Jpeg2000Fixtures, DecodeLikeOpjDecompressAndTheReferences) {
  OMBREL_REQUIRE_PROGRAM("opj_decompress");
  for (const Fixture& f : kFixtures) {
    SCOPED_TRACE(f.name);
    OMBREL_REQUIRE_FIXTURE("jpeg2000", folder);
    std::string path = folder + "/" + f.name;
    Bytes data;
    ASSERT_TRUE(ReadFile(path, &data));

    StreamInfo info = RunStreamInfo(data);
    ASSERT_EQ(info.code, 0);
    EXPECT_EQ(info.components, f.components);
    EXPECT_EQ(info.space, f.components == 1 ? JPEG_CS_GRAYSCALE : JPEG_CS_RGB);
    DecodeRun run = RunJ2kDecode(data);
    ASSERT_EQ(run.code, ombrel::kImageSuccess);
    EXPECT_EQ(run.components, f.components);
    EXPECT_EQ(run.output.size(), ExpectedOutputSize(info));
    EXPECT_EQ(run.output.size(), size_t{run.width} * run.height * f.components);

    TempDir tmp;
    Bytes expected;
    ASSERT_EQ(RunCommand(Oracle("opj '" + path + "' '" + tmp.path() + "'"), {}, &expected), 0);
    EXPECT_TRUE(run.output == expected) << "differs from opj_decompress";

    if (f.reference) {
      ASSERT_EQ(RunCommand(Oracle("ref '" + folder + "/" + f.reference + "'"), {}, &expected), 0);
      EXPECT_TRUE(run.output == expected) << "differs from " << f.reference;
    }
  }
}

TEST(Jpeg2000Fixtures, FormatDetection) {
  OMBREL_REQUIRE_FIXTURE("jpeg2000/kakadu-lossless-gray-u8-prog1-layers1-res6.jp2", path);
  Bytes jp2;
  ASSERT_TRUE(ReadFile(path, &jp2));
  TestComponent c = MakeComponent(4, 4, 8, [](uint32_t x, uint32_t) { return static_cast<int32_t>(x); });
  Bytes codeStream = OpjEncode({c}, OPJ_CLRSPC_GRAY, OPJ_CODEC_J2K);
  struct Case { Bytes data; JPEG2000_Fmt format; };
  for (const Case& k : {Case{jp2, JPEG2000_FMT_JP2}, Case{codeStream, JPEG2000_FMT_JPC},
                        Case{ToBytes("\xFF\xD8\xFF\xE0\x00\x10JFIF"), JPEG2000_FMT_UNKNOWN},
                        Case{Bytes(), JPEG2000_FMT_UNKNOWN}}) {
    struct Reader : JPEG2000 {
      const Bytes* data;
      size_t at = 0;
      int32_t Input_Read(char* buffer, int32_t count) override {
        size_t n = std::min(static_cast<size_t>(count), data->size() - at);
        std::copy(data->begin() + static_cast<long>(at), data->begin() + static_cast<long>(at + n), buffer);
        at += n;
        return static_cast<int32_t>(n);
      }
    } reader;
    reader.data = &k.data;
    EXPECT_EQ(reader.GetFormat(), k.format);
  }
}

}  // namespace
}  // namespace ombrel_test
