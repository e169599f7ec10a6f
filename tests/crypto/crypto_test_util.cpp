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

}  // namespace crypto_test
