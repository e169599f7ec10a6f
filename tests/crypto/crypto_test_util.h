// Helpers of the cipher, digest and PDF security tests.
#pragma once

#include <string>

#include "test_support.h"

namespace crypto_test {

using ombrel_test::Bytes;

std::string Hex(const unsigned char* data, size_t length);
inline std::string Hex(const Bytes& data) { return Hex(data.data(), data.size()); }
Bytes FromHex(const std::string& hex);

// Runs `openssl ARGS` over input; false (with the reason in *why) when
// openssl is missing or fails.
bool RunOpenssl(const std::string& args, const Bytes& input, Bytes* output, std::string* why);

}  // namespace crypto_test
