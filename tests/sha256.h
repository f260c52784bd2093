// SHA-256 (FIPS 180-4) for the tests that hold decoded images to known digests.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

// The digest of size bytes at data, as 64 lower-case hexadecimal digits.
std::string sha256_hex(const uint8_t* data, size_t size);
