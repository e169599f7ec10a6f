// The Windows-1252 conversion and the UTF-16 string length.
#include <gtest/gtest.h>

#include <string>

#include "buffer/windows_text.h"
#include "test_support.h"

namespace {

// Python's cp1252 codec leaves these five bytes undefined; Windows maps
// them to the C1 controls of the same value, and so do we.
bool WindowsOnly(unsigned unit) {
  return unit == 0x81 || unit == 0x8D || unit == 0x8F || unit == 0x90 || unit == 0x9D;
}

TEST(WindowsText, EveryUnitAgreesWithPython) {
  OMBREL_REQUIRE_PROGRAM("python3");
  // One line per unit: the byte in hexadecimal, or "-" when there is none.
  const std::string script =
      "import sys\n"
      "out = []\n"
      "for u in range(65536):\n"
      "    try:\n"
      "        out.append('%02X' % chr(u).encode('cp1252')[0])\n"
      "    except UnicodeEncodeError:\n"
      "        out.append('-')\n"
      "sys.stdout.write('\\n'.join(out) + '\\n')\n";
  ombrel_test::TempDir dir;
  ASSERT_TRUE(ombrel_test::WriteFile(dir.Path("cp1252.py"), ombrel_test::ToBytes(script)));
  ombrel_test::Bytes output;
  ASSERT_EQ(ombrel_test::RunCommand(std::string(ombrel_test::Python()) + " " +
                                        dir.Path("cp1252.py"),
                                    {}, &output),
            0);
  std::string expected = ombrel_test::ToString(output);
  std::string actual;
  for (unsigned unit = 0; unit < 65536; ++unit) {
    uint8_t byte = 0;
    char text[4];
    bool converts = ombrel::EncodeWindows1252(static_cast<char16_t>(unit), &byte);
    if (WindowsOnly(unit)) {
      EXPECT_TRUE(converts && byte == unit) << unit;
      converts = false;
    }
    if (converts)
      snprintf(text, sizeof text, "%02X", byte);
    else
      snprintf(text, sizeof text, "-");
    actual += text;
    actual += "\n";
  }
  EXPECT_EQ(actual, expected);
}

TEST(WindowsText, ConversionAndLength) {
  char out[8] = {};
  EXPECT_EQ(ombrel::WideCharToMultiByte(0, 0, u"A\u20AC", -1, out, 8), 3);
  EXPECT_EQ(std::string(out, 3), std::string("A\x80\0", 3));
  EXPECT_EQ(ombrel::WideCharToMultiByte(1252, 0, u"A\u20AC", 2, nullptr, 0), 2);
  EXPECT_EQ(ombrel::WideCharToMultiByte(0, 0, u"A\u4E00", 2, out, 8), 0);
  EXPECT_EQ(ombrel::WideCharToMultiByte(0, 0, u"ABC", 3, out, 2), 0);
  EXPECT_EQ(ombrel::WideCharToMultiByte(65001, 0, u"A", 1, out, 8), 0);
  EXPECT_EQ(ombrel::lstrlenW(u"four"), 4);
  EXPECT_EQ(ombrel::lstrlenW(u""), 0);
  EXPECT_EQ(ombrel::lstrlenW(nullptr), 0);
}

}  // namespace
