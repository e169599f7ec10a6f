// Helpers of the cipher, digest and PDF security tests.
#pragma once

#include <string>
#include <vector>

#include "test_support.h"

namespace crypto_test {

using ombrel_test::Bytes;

std::string Hex(const unsigned char* data, size_t length);
inline std::string Hex(const Bytes& data) { return Hex(data.data(), data.size()); }
Bytes FromHex(const std::string& hex);

// Runs `openssl ARGS` over input; false (with the reason in *why) when
// openssl is missing or fails.
bool RunOpenssl(const std::string& args, const Bytes& input, Bytes* output, std::string* why);

// A PDF file of the given objects (numbered from 1, bodies as PDF syntax,
// streams included), with a cross-reference table and a trailer holding
// /Size, /Root 1 0 R and `trailerEntries`.
std::string SimplePdf(const std::vector<std::string>& objects, const std::string& trailerEntries);

// Runs qpdf with `args` (output discarded); its exit status.
int RunQpdf(const std::string& args);

}  // namespace crypto_test
