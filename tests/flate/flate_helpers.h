// Helpers shared by the Flate test files.
#pragma once

#include <string>

#include "test_support.h"

namespace flate_test {

// "0aff..." as bytes.
inline ombrel_test::Bytes FromHex(const std::string& hex) {
  ombrel_test::Bytes bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

}  // namespace flate_test
