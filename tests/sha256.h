// SHA-256 (FIPS 180-4) for the tests that hold decoded images to known digests.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <map>
#include <string>
#include <vector>

// The digest of size bytes at data, as 64 lower-case hexadecimal digits.
std::string sha256_hex(const uint8_t* data, size_t size);

// The lines "DIGEST  NAME" of a digest list (as sha256sum writes it), by name;
// blank lines and lines starting with '#' are skipped.
std::map<std::string, std::string> read_digest_list(const std::vector<uint8_t>& list);
