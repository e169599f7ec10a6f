// The password hash of the AES-256 revisions of the PDF standard security
// handler (5 and 6), shared by the password checks and the writer.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ombrel {

// Passwords of revisions 5 and 6 are cut to this many bytes.
constexpr size_t kMaxPasswordBytes = 127;

// The 32-byte hash of a password (at most 127 bytes), an 8-byte salt and
// `extra` (the 48 bytes of U for the owner's values, nothing for the
// user's). Revision 5 takes one SHA-256; revision 6 the iterated hash of
// SHA-256, SHA-384 and SHA-512 with AES-128-CBC rounds between them.
void PasswordHash(uint32_t revision, const unsigned char* password, size_t passwordLength,
                  const unsigned char salt[8], const unsigned char* extra, size_t extraLength,
                  unsigned char hash[32]);

}  // namespace ombrel
