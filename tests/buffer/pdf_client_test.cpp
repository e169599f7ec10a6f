// A real client of the output buffer: a small PDF file written through
// DMemBuffer, read back by qpdf.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "buffer_test_util.h"
#include "ombrel/buffer.h"
#include "test_support.h"

using buffer_test::Contents;

namespace {

// Writes object `number` and records its offset.
void BeginObject(DMemBuffer& pdf, std::vector<uint32_t>* offsets) {
  // The offset is taken before the header is written, because a cross-reference entry must point
  // at the object number. The new size of the list is that number, so objects are numbered from 1
  // in call order.
  offsets->push_back(pdf.GetPos());
  pdf.WritefLn("%d 0 obj", static_cast<int>(offsets->size()));
}

std::string MakePdf() {
  DMemBuffer pdf(256);
  std::vector<uint32_t> offsets;
  pdf.WriteLn("%PDF-1.4", -1);
  // The references "2 0 R" and "3 0 R" below are fixed text, so the order of these calls must not
  // change.
  BeginObject(pdf, &offsets);
  pdf.WriteLn("<< /Type /Catalog /Pages 2 0 R >>\nendobj", -1);
  BeginObject(pdf, &offsets);
  pdf.WriteLn("<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj", -1);
  BeginObject(pdf, &offsets);
  pdf.WriteLn("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>\nendobj", -1);

  BeginObject(pdf, &offsets);
  // The letter after \xE9 must not be a hexadecimal digit, or the compiler would take it into the
  // escape.
  const std::string escapes = "a(b)c\\d\ne\rf\fg\th\bi\xE9j";
  pdf.Write("<< /Escaped ", -1);
  pdf.QuoteString(escapes.data(), static_cast<int32_t>(escapes.size()), 1, 1);
  pdf.Write(" /Plain ", -1);
  // Octal escapes are off, so the tab and the byte 0xE9 go into the file raw.
  pdf.QuoteString("tab\there \xE9", 10, 1, 0);
  pdf.Write(" /Hex ", -1);
  unsigned char binary[] = {0x00, 0x01, 0xAB, 0xFF};
  pdf.QuoteHexString(binary, 4, 1);
  pdf.Write(" /Text <", -1);
  // WriteAsUnicode writes bare digits, so the angle brackets come from the calls around it.
  pdf.WriteAsUnicode("Caf\xE9 (1)");
  pdf.Write("> /Numbers [", -1);
  // The array mixes clamped values (-40000 and 100000), a cut one (0.3) and zero padding, which
  // qpdf reads back as plain 42.
  pdf.Writef("%f %f %f %f %f %f %.2f %d %05d", 0.3, 1.5, -40000.0, 0.000123, 2.0, 100000.0,
             -0.25, -17, 42);
  pdf.WriteLn("] >>\nendobj", -1);

  // Must be read before the table is written: startxref has to give the offset of the word "xref".
  uint32_t xref = pdf.GetPos();
  // One more than the objects written, for the free entry of object 0.
  pdf.WritefLn("xref\n0 %d", static_cast<int>(offsets.size()) + 1);
  // A cross-reference entry is exactly 20 bytes: 10 digits, 5 digits, the letter and the
  // separators. The blank at the end is needed because WritefLn adds a single line feed.
  pdf.WritefLn("%010u %05u f ", 0u, 65535u);
  for (uint32_t offset : offsets) pdf.WritefLn("%010u 00000 n ", offset);
  pdf.WritefLn("trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%u\n%%%%EOF",
               static_cast<int>(offsets.size()) + 1, xref);
  return Contents(pdf);
}

TEST(DBufferPdfClient, QpdfReadsBackStringsAndNumbers) {
  OMBREL_REQUIRE_PROGRAM("qpdf");
  OMBREL_REQUIRE_PROGRAM("python3");
  ombrel_test::TempDir dir;
  std::string path = dir.Path("client.pdf");
  ASSERT_TRUE(ombrel_test::WriteFile(path, ombrel_test::ToBytes(MakePdf())));

  ombrel_test::Bytes output;
  // qpdf also exits with a nonzero code for mere warnings, so a wrong offset that it could repair
  // still fails here.
  EXPECT_EQ(ombrel_test::RunCommand("qpdf --check " + path, {}, &output), 0)
      << ombrel_test::ToString(output);

  // Object 4 as qpdf sees it: text strings as "u:" and their characters,
  // binary strings as "b:" and hexadecimal, numbers exactly as parsed.
  const std::string script =
      "import json, sys\n"
      "doc = json.load(sys.stdin, parse_float=str, parse_int=str)\n"
      "for o in doc['qpdf']:\n"
      "    if 'obj:4 0 R' in o:\n"
      "        d = o['obj:4 0 R']['value']\n"
      "for k in sorted(d):\n"
      "    v = d[k]\n"
      "    if isinstance(v, list): v = ' '.join(v)\n"
      "    sys.stdout.write('%s=%s\\n' % (k, v.encode('unicode_escape').decode()))\n";
  // The script keeps numbers as the text qpdf printed, so 0.299 and 2 are compared without passing
  // through a float.
  ASSERT_TRUE(ombrel_test::WriteFile(dir.Path("show.py"), ombrel_test::ToBytes(script)));
  ASSERT_EQ(ombrel_test::RunCommand("qpdf --json=2 --json-key=qpdf " + path + " | " +
                                        ombrel_test::Python() + " " + dir.Path("show.py"),
                                    {}, &output),
            0);
  // Python's unicode_escape doubles a backslash and this literal doubles it again, so four stand
  // for one in the string.
  EXPECT_EQ(ombrel_test::ToString(output),
            "/Escaped=u:a(b)c\\\\d\\ne\\rf\\x0cg\\th\\x08i\\xe9j\n"
            "/Hex=b:0001abff\n"
            "/Numbers=0.299 1.5 -32767 0.000123 2 32767 -0.25 -17 42\n"
            "/Plain=u:tab\\there \\xe9\n"
            "/Text=u:Caf\\xe9 (1)\n");
}

}  // namespace
