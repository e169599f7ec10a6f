#include "crypto_test_util.h"

#include <cstdio>

namespace crypto_test {

std::string Hex(const unsigned char* data, size_t length) {
  std::string text;
  char pair[3];
  for (size_t k = 0; k < length; ++k) {
    snprintf(pair, sizeof(pair), "%02x", data[k]);
    text += pair;
  }
  return text;
}

Bytes FromHex(const std::string& hex) {
  Bytes bytes;
  for (size_t k = 0; k + 1 < hex.size(); k += 2)
    bytes.push_back(static_cast<uint8_t>(std::stoul(hex.substr(k, 2), nullptr, 16)));
  return bytes;
}

bool RunOpenssl(const std::string& args, const Bytes& input, Bytes* output, std::string* why) {
  if (!ombrel_test::HaveProgram("openssl")) {
    *why = "openssl not installed";
    return false;
  }
  const int status = ombrel_test::RunCommand("openssl " + args + " 2>/dev/null", input, output);
  if (status != 0) {
    *why = "openssl " + args + " failed (status " + std::to_string(status) + ")";
    return false;
  }
  return true;
}

std::string SimplePdf(const std::vector<std::string>& objects, const std::string& trailerEntries) {
  std::string pdf = "%PDF-1.7\n";
  std::vector<size_t> offsets;
  for (size_t k = 0; k < objects.size(); ++k) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(k + 1) + " 0 obj\n" + objects[k] + "\nendobj\n";
  }
  const size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t offset : offsets) {
    char line[32];
    snprintf(line, sizeof(line), "%010zu 00000 n \n", offset);
    pdf += line;
  }
  pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R " +
         trailerEntries + " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

int RunQpdf(const std::string& args) {
  Bytes ignored;
  return ombrel_test::RunCommand("qpdf " + args + " >/dev/null 2>&1", {}, &ignored);
}

}  // namespace crypto_test
